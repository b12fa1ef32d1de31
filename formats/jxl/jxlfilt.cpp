/*
 * Reads JPEG XL pictures with libjxl, which is opened at run time, in two passes over a copy of
 * the file in memory. ReadHeader makes the first pass, gathering the basic information, the colour
 * profile and the Exif and XMP boxes and counting the frames, with no pixels decoded. FillRecord
 * then copies the results into the parameters, and Decode makes the second pass with a fresh
 * decoder for the one frame asked for. The order matters, because Decode takes the turned width
 * and height from what FillRecord stored. Each pass has its own time limit, and ReadHeader also
 * bounds the layers and their pixels before Decode may run.
 */
#include "formats/jxl/jxlfilt.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include "formats/exif/ieexif.h"
#include "image/iebitmap.h"
#include "image/ieicc.h"
#include "image/iexmp.h"
#include "platform/iebytes.h"
#include "image/ielibread.h"
#include "platform/dynlib.h"

namespace corvane {

namespace {

// ---- the library, opened on the first JPEG XL file

#define CORVANE_JXL_FUNCTIONS(X)               \
    X(jxl, JxlDecoderCreate)                   \
    X(jxl, JxlDecoderDestroy)                  \
    X(jxl, JxlDecoderSubscribeEvents)          \
    X(jxl, JxlDecoderSetCoalescing)            \
    X(jxl, JxlDecoderSetInput)                 \
    X(jxl, JxlDecoderCloseInput)               \
    X(jxl, JxlDecoderProcessInput)             \
    X(jxl, JxlDecoderGetBasicInfo)             \
    X(jxl, JxlDecoderGetFrameHeader)           \
    X(jxl, JxlDecoderImageOutBufferSize)       \
    X(jxl, JxlDecoderSetImageOutBuffer)        \
    X(jxl, JxlDecoderSetImageOutCallback)      \
    X(jxl, JxlDecoderSetParallelRunner)        \
    X(jxl, JxlDecoderSetDecompressBoxes)       \
    X(jxl, JxlDecoderGetBoxType)               \
    X(jxl, JxlDecoderSetBoxBuffer)             \
    X(jxl, JxlDecoderReleaseBoxBuffer)         \
    X(jxl, JxlDecoderSkipFrames)               \
    X(jxl, JxlDecoderGetColorAsEncodedProfile) \
    X(jxl, JxlDecoderGetICCProfileSize)        \
    X(jxl, JxlDecoderGetColorAsICCProfile)     \
    X(threads, JxlThreadParallelRunner)        \
    X(threads, JxlThreadParallelRunnerCreate)  \
    X(threads, JxlThreadParallelRunnerDestroy) \
    X(threads, JxlThreadParallelRunnerDefaultNumWorkerThreads)

// CORVANE_JXL_FUNCTIONS is expanded twice, here into typed pointers and in JxlLib into the calls
// that bind them, so a new library function is added to that list alone. decltype takes the type
// from the libjxl header without needing the function at link time.
struct TJxlLib {
#define CORVANE_JXL_POINTER(lib, name) decltype(&::name) name = nullptr;
    CORVANE_JXL_FUNCTIONS(CORVANE_JXL_POINTER)
#undef CORVANE_JXL_POINTER
    bool Ok = false;
};

const TJxlLib* JxlLib() {
    // A static local is initialised once, even when several threads arrive together. A failed
    // attempt is remembered too, so the library is not looked for again while the program runs.
    static const TJxlLib lib = [] {
        // Static, so the library handles last as long as the function pointers taken from them.
        static const TDynLib jxl("libjxl.so.0.7"), threads("libjxl_threads.so.0.7");
        TJxlLib l;
        bool ok = true;
// Bind stands before "&& ok", so the remaining names are still bound after one has failed, and a
// single failure leaves ok false.
#define CORVANE_JXL_BIND(lib, name) ok = lib.Bind(l.name, #name) && ok;
        CORVANE_JXL_FUNCTIONS(CORVANE_JXL_BIND)
#undef CORVANE_JXL_BIND
        l.Ok = ok;
        return l;
    }();
    // All or nothing: a caller gets either null or a table in which each pointer was bound, so no
    // call through it needs its own check.
    return lib.Ok ? &lib : nullptr;
}

// ---- the container, walked without the library

constexpr uint8_t kCodeStreamSignature[2] = {0xFF, 0x0A};
constexpr uint8_t kContainerSignature[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

struct TJxlBoxes {
    bool Container = false;
    bool JPEGReconstruction = false; // a jbrd box
};

// Only box headers are looked at, never their contents. A bare code stream returns at once with
// both flags false.
TJxlBoxes WalkBoxes(const std::vector<uint8_t>& file) {
    TJxlBoxes b;
    if (file.size() < sizeof kContainerSignature || std::memcmp(file.data(), kContainerSignature, 12) != 0) return b;
    b.Container = true;
    // Reading starts at offset 0, so the signature itself is walked as the first box: length 12,
    // type "JXL ".
    TIEByteReader r(file.data(), int64_t(file.size()));
    while (r.Remaining() >= 8) {
        const int64_t start = r.Pos();
        int64_t len = r.U32BE();
        char type[4] = {};
        r.ReadBytes(type, 4);
        // A 32-bit length of 1 says that a 64-bit length follows the type, and 0 says that the box
        // runs to the end of the file.
        if (len == 1) {
            const uint64_t hi = r.U32BE(), lo = r.U32BE();
            // A length with the top bit set does not fit int64_t; it becomes -1, which the check
            // against the header size below turns into the end of the walk.
            len = hi >> 31 ? -1 : int64_t((hi << 32) | lo);
        } else if (len == 0) {
            len = r.Size() - start;
        }
        const int64_t header = r.Pos() - start;
        // The header is 8 bytes, or 16 with a long length. A box shorter than its own header, say
        // a length of 4, would send the walk back into bytes already read and could keep it
        // looping. Overrun catches a long length cut off by the end of the file.
        if (len < header || r.Overrun()) break;
        // A last box that is cut short still counts, and the seek stays within the file: with
        // start 100, length 500 and a file of 300 bytes, the length becomes 200 and the walk ends
        // at 300.
        len = std::min(len, r.Size() - start);
        if (std::memcmp(type, "jbrd", 4) == 0) b.JPEGReconstruction = true;
        r.Seek(start + len);
    }
    return b;
}

// ---- bounds of the library's work

constexpr int64_t kJxlMaxLayers = 1 << 16;
// Time the library may spend on one file; every step of its decoding asks the runner.
constexpr auto kJxlMaxTime = std::chrono::seconds(5);

// Stands between the decoder and the library's own thread runner to enforce a deadline. The clock
// is read before a batch of work is handed on, so a batch already running is not interrupted.
struct TJxlRunner {
    const TJxlLib& L;
    void* Inner;
    std::chrono::steady_clock::time_point Deadline;
    bool Expired = false;
    // Static because the library takes a plain function pointer; the object comes back through
    // opaque.
    static JxlParallelRetCode Run(void* opaque, void* jpegxl, JxlParallelRunInit init, JxlParallelRunFunction func,
                                  uint32_t start, uint32_t end) {
        auto* r = static_cast<TJxlRunner*>(opaque);
        if (std::chrono::steady_clock::now() > r->Deadline) {
            // The decoder reports a refused batch as a plain error, so the reason is kept here for
            // Decode to tell a timeout from damaged data.
            r->Expired = true;
            return -1;
        }
        return r->L.JxlThreadParallelRunner(r->Inner, jpegxl, init, func, start, end);
    }
};

// Owns one decoder and destroys it on whichever way the function using it returns. D is null when
// the library could not create one, so users check it first.
struct TJxlDecoder {
    const TJxlLib& L;
    JxlDecoder* D;
    explicit TJxlDecoder(const TJxlLib& l) : L(l), D(l.JxlDecoderCreate(nullptr)) {}
    ~TJxlDecoder() {
        if (D) L.JxlDecoderDestroy(D);
    }
    // A copy would destroy the same decoder twice.
    TJxlDecoder(const TJxlDecoder&) = delete;
    TJxlDecoder& operator=(const TJxlDecoder&) = delete;
};

// ---- the record

// The Exif and XMP ("xml ") boxes are read through the library, which unpacks them when they
// are stored compressed (brob).
constexpr size_t kJxlMaxExifBytes = size_t(16) << 20;

// While the box is open, Bytes is as long as the buffer lent to the library, not as the data in
// it. Its size is the true length only after EndBox or GrowBox has settled it.
struct TJxlBox {
    std::vector<uint8_t> Bytes;
    size_t Cap;
    bool Refused = false; // larger than Cap
};

// Filled by ReadHeader and its helpers, then copied out by FillRecord. At most one box is open at
// a time, because the decoder takes one box buffer.
struct TJxlMetadata {
    TJxlBox Exif{{}, kJxlMaxExifBytes};
    TJxlBox Xmp{{}, size_t(kIEMaxXMPBytes)};
    TJxlBox* Open = nullptr; // the box whose buffer is the library's to fill
    std::string Icc;         // the profile the file carries, when it carries one as ICC
    bool IccRefused = false;
};

// At the next event: what the open box was given is taken back.
void EndBox(const TJxlLib& L, JxlDecoder* d, TJxlMetadata& m) {
    if (!m.Open) return;
    // Releasing returns the number of bytes left unwritten: with a buffer of 4096 and 1000
    // returned, 3096 bytes are kept.
    m.Open->Bytes.resize(m.Open->Bytes.size() - L.JxlDecoderReleaseBoxBuffer(d));
    m.Open = nullptr;
}

// At a box, or when its buffer is full: a larger one, up to the box's cap; past it the box is
// dropped and the decoder goes on without a buffer.
void GrowBox(const TJxlLib& L, JxlDecoder* d, TJxlMetadata& m, TJxlBox& box) {
    // For the box that is open, this is its size less what the library left unwritten. For a box
    // just met, the size is subtracted from itself, giving 0.
    const size_t used = box.Bytes.size() - (m.Open == &box ? L.JxlDecoderReleaseBoxBuffer(d) : box.Bytes.size());
    m.Open = nullptr;
    if (used >= box.Cap) {
        box.Bytes.clear();
        // Clearing makes Bytes look like a box never read, so this flag is what keeps ReadHeader
        // from starting on a later box of the same kind.
        box.Refused = true;
        return;
    }
    // Sizes run 4096, 8192, 16384 and so on, the last step cut to Cap. Doubling keeps the number
    // of copies small for a large box.
    const size_t size = std::min(box.Cap, std::max<size_t>(4096, used * 2));
    // Resizing can move the bytes, so it must come after the old buffer was released above;
    // otherwise the library would hold a dangling pointer.
    box.Bytes.resize(size);
    // Only the part after the bytes already filled is lent, so the library carries on where it
    // stopped. If it refuses, the box keeps what it had and stays closed.
    if (L.JxlDecoderSetBoxBuffer(d, box.Bytes.data() + used, size - used) == JXL_DEC_SUCCESS)
        m.Open = &box;
    else
        box.Bytes.resize(used);
}

// An ICC profile only when the file holds one: a colour space given by its numbers has none.
void ReadIcc(const TJxlLib& L, JxlDecoder* d, TJxlMetadata& m) {
    JxlColorEncoding encoded;
    // Success means the colour space can be stated by its numbers, so Icc stays empty.
    if (L.JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoded) ==
        JXL_DEC_SUCCESS)
        return;
    size_t size = 0;
    if (L.JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return;
    // Checked before the string is resized, so the size claimed by the file cannot demand more
    // memory than the limit.
    if (int64_t(size) > kIEMaxICCProfileBytes) {
        m.IccRefused = true;
        return;
    }
    m.Icc.resize(size);
    if (L.JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                         reinterpret_cast<uint8_t*>(m.Icc.data()), size) != JXL_DEC_SUCCESS)
        m.Icc.clear();
}

// The basic information and a census of the frames, their pixels not decoded. ieFailNone when
// the file may be decoded.
TIEFailure ReadHeader(const TJxlLib& L, const std::vector<uint8_t>& file, TIOParamsVals& params, JxlBasicInfo& info,
                      TJxlMetadata& meta) {
    // This decoder is run to the end of the file and then dropped; Decode starts again with its
    // own.
    TJxlDecoder dec(L);
    if (!dec.D) return ieFailTooLarge;
    // Every layer is told apart, so that their sizes can be summed.
    if (L.JxlDecoderSubscribeEvents(dec.D, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_BOX) !=
            JXL_DEC_SUCCESS ||
        L.JxlDecoderSetCoalescing(dec.D, JXL_FALSE) != JXL_DEC_SUCCESS ||
        L.JxlDecoderSetDecompressBoxes(dec.D, JXL_TRUE) != JXL_DEC_SUCCESS ||
        L.JxlDecoderSetInput(dec.D, file.data(), file.size()) != JXL_DEC_SUCCESS)
        return ieFailCorrupt;
    // The whole file was handed over at once. With box events on, the library needs to be told
    // that no more input comes in order to tell where the boxes end.
    L.JxlDecoderCloseInput(dec.D);
    const auto deadline = std::chrono::steady_clock::now() + kJxlMaxTime;
    bool haveInfo = false;
    int64_t layers = 0, layerPixels = 0, shown = 0;
    const int64_t allowed = IEFramePixelBudget(int64_t(file.size()));
    for (;;) {
        const JxlDecoderStatus s = L.JxlDecoderProcessInput(dec.D);
        // Handled before EndBox, since the box is not finished and needs its buffer enlarged.
        // Other events mean that the open box is over.
        if (s == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            if (meta.Open) GrowBox(L, dec.D, meta, *meta.Open);
            continue;
        }
        EndBox(L, dec.D, meta);
        if (s == JXL_DEC_BOX) {
            // The first box of each kind is read.
            JxlBoxType type;
            // JXL_TRUE asks for the type inside a compressed box, so a brob box holding Exif is
            // reported as "Exif" and matches below.
            if (L.JxlDecoderGetBoxType(dec.D, type, JXL_TRUE) == JXL_DEC_SUCCESS) {
                TJxlBox* box = std::memcmp(type, "Exif", 4) == 0 ? &meta.Exif
                    : std::memcmp(type, "xml ", 4) == 0          ? &meta.Xmp
                                                                 : nullptr;
                // Bytes still empty and not refused means that no data of this kind was kept yet,
                // so a second Exif or XMP box is passed over.
                if (box && box->Bytes.empty() && !box->Refused) GrowBox(L, dec.D, meta, *box);
            }
        } else if (s == JXL_DEC_COLOR_ENCODING) {
            ReadIcc(L, dec.D, meta);
        } else if (s == JXL_DEC_BASIC_INFO) {
            if (L.JxlDecoderGetBasicInfo(dec.D, &info) != JXL_DEC_SUCCESS) return ieFailCorrupt;
            haveInfo = true;
            // The size is tested as soon as it is known, before any frame is visited. info is
            // already filled, so ReadJXLStream can still record the size of a refused picture.
            if (const TIEFailure why = IECheckPixelCap(info.xsize, info.ysize, int64_t(file.size())); why != ieFailNone)
                return why;
        } else if (s == JXL_DEC_FRAME) {
            JxlFrameHeader fh;
            if (L.JxlDecoderGetFrameHeader(dec.D, &fh) != JXL_DEC_SUCCESS) return ieFailCorrupt;
            // With coalescing off, these are the layer's own sides. The first is widened before
            // multiplying, because 65536 by 65536 would wrap to 0 in 32 bits.
            layerPixels += int64_t(fh.layer_info.xsize) * fh.layer_info.ysize;
            // A frame that stays on screen, or the last one, ends a picture of the animation.
            if (fh.duration > 0 || fh.is_last) ++shown;
            if (++layers > kJxlMaxLayers || layerPixels > allowed) return ieFailTooLarge;
            // No parallel runner is set in this pass, so the clock is read here, once for each
            // frame.
            if (std::chrono::steady_clock::now() > deadline) return ieFailTooLarge;
        } else if (s == JXL_DEC_SUCCESS) {
            break;
        } else if (s == JXL_DEC_NEED_MORE_INPUT) {
            // A file cut short: what it holds of the first picture may still be shown.
            if (!haveInfo || layers == 0) return ieFailCorrupt;
            break;
        } else {
            return ieFailCorrupt;
        }
    }
    // A file cut short may hold only layers of zero duration, leaving shown at 0; it still counts
    // as one picture, so index 0 is accepted.
    params.JXL_FrameCount = int(std::max<int64_t>(shown, 1));
    return ieFailNone;
}

// Runs for refused files too, as long as the basic information was read, so it relies on nothing
// that ReadHeader gathers later: missing metadata is just empty.
void FillRecord(const JxlBasicInfo& info, const TJxlBoxes& boxes, const TJxlMetadata& meta, TIOParamsVals& params) {
    params.JXL_Container = boxes.Container;
    params.JXL_BitsPerSample = int(info.bits_per_sample);
    params.JXL_ExponentBits = int(info.exponent_bits_per_sample);
    params.JXL_HasAlpha = info.alpha_bits > 0;
    params.JXL_Animated = info.have_animation != 0;
    params.JXL_TicksNumerator = info.have_animation ? int(info.animation.tps_numerator) : 0;
    params.JXL_TicksDenominator = info.have_animation ? int(info.animation.tps_denominator) : 0;
    // Clamping keeps the cast within the eight orientations named in kOrientationNames.
    params.JXL_Orientation = static_cast<TIOJXLOrientation>(std::clamp<int>(info.orientation, 1, 8));
    params.JXL_IntensityTarget = info.intensity_target;
    params.JXL_JPEGReconstruction = boxes.JPEGReconstruction;
    // The decoder turns the picture as its orientation says: the last four swap its sides.
    const bool swap = params.JXL_Orientation > ioJXL_FLIP_VERTICAL;
    params.Width = int(swap ? info.ysize : info.xsize);
    params.Height = int(swap ? info.xsize : info.ysize);
    params.BitsPerSample = int(info.bits_per_sample);
    // Alpha is one of the extra channels, so RGB with alpha gives 3 + 1 = 4.
    params.SamplesPerPixel = int(info.num_color_channels + info.num_extra_channels);
    params.FreeColorMap();
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    // The Exif box: a big-endian offset to the TIFF header, then the block.
    const std::vector<uint8_t>& exif = meta.Exif.Bytes;
    if (exif.size() > 4) {
        const uint32_t skip = TIEByteReader(exif.data(), 4).U32BE();
        // An offset of 0 puts the TIFF header right after the four bytes. The offset is compared
        // with what remains before it is added to the pointer, so a huge value is skipped rather
        // than read past the end.
        if (skip < exif.size() - 4) LoadEXIFFromTIFFBlock(exif.data() + 4 + skip, exif.size() - 4 - skip, params);
    }
    // Assigned even when empty, so a profile left in params by an earlier load does not survive.
    params.ICC_Profile = meta.Icc;
    if (meta.IccRefused)
        params.ICC_Note = "The colour profile was refused: it is larger than " +
            std::to_string(kIEMaxICCProfileBytes >> 20) + " MiB.";
    params.XMP_Packet.assign(meta.Xmp.Bytes.begin(), meta.Xmp.Bytes.end());
    if (meta.Xmp.Refused)
        params.XMP_Note =
            "The XMP packet was refused: the xml box is larger than " + std::to_string(kIEMaxXMPBytes >> 20) + " MiB.";
}

// ---- the pixels

// n pixels of the library's format from src to blue, green, red at dst (and alpha at alpha).
void ConvertRun(const uint8_t* src, int n, const JxlPixelFormat& format, bool gray, uint8_t* dst, uint8_t* alpha) {
    // The channel count is the one Decode asked the library for: 1 or 2 for gray, 3 or 4 for
    // colour, the even counts having alpha.
    const int channels = int(format.num_channels);
    const bool deep = format.data_type == JXL_TYPE_UINT16;
    if (!gray) {
        if (deep)
            IEInterleaved16ToBGR(reinterpret_cast<const uint16_t*>(src), n, channels, 16, dst, alpha);
        else
            IEInterleavedToBGR(src, n, channels, false, dst, alpha);
        return;
    }
    // Gray (and alpha) spread to red, green, blue (and alpha) at 16 bits, then as those.
    const bool hasAlpha = channels == 2;
    const int out = hasAlpha ? 4 : 3;
    // Local to the call, because TJxlTarget::Put may run this on several threads at once.
    std::vector<uint16_t> wide(size_t(n) * out);
    for (int x = 0; x < n; ++x) {
        uint16_t v, av = 0;
        if (deep) {
            // memcpy because src is a byte pointer with no promised alignment for 16-bit reads.
            // With alpha, pixel 3 has its gray at byte 12 and its alpha at byte 14.
            std::memcpy(&v, src + size_t(x) * channels * 2, 2);
            if (hasAlpha) std::memcpy(&av, src + (size_t(x) * channels + 1) * 2, 2);
        } else {
            // An 8-bit sample goes into the high byte, 0x80 becoming 0x8000, so both depths share
            // the 16-bit conversion below.
            v = uint16_t(src[x * channels] << 8);
            if (hasAlpha) av = uint16_t(src[x * channels + 1] << 8);
        }
        wide[size_t(x) * out] = wide[size_t(x) * out + 1] = wide[size_t(x) * out + 2] = v;
        if (hasAlpha) wide[size_t(x) * out + 3] = av;
    }
    IEInterleaved16ToBGR(wide.data(), n, out, 16, dst, alpha);
}

// Where the library's rows go. Rows the image holds one block apart take the pixels straight
// from the library's threads; otherwise they come through a buffer of the whole picture.
struct TJxlTarget {
    JxlPixelFormat Format;
    bool Gray;
    uint8_t* Rows = nullptr;
    int64_t Stride = 0;
    uint8_t* Alpha = nullptr;
    int64_t AlphaStride = 0;

    // Called from the library's threads with runs of n pixels in no promised order. It only reads
    // the target and works out each place from x and y: with a Stride of 300, x 10 and y 2 start
    // at byte 630.
    static void Put(void* opaque, size_t x, size_t y, size_t n, const void* pixels) {
        const auto* t = static_cast<const TJxlTarget*>(opaque);
        ConvertRun(static_cast<const uint8_t*>(pixels), int(n), t->Format, t->Gray,
                   t->Rows + int64_t(y) * t->Stride + int64_t(x) * 3,
                   t->Alpha ? t->Alpha + int64_t(y) * t->AlphaStride + int64_t(x) : nullptr);
    }
};

// Picture index (frames coalesced as the library shows them), on as many threads as the machine
// has. The frames before it are skipped by the library, which decodes of them only what the
// picture asked for is built from; the census has bounded their layers.
TIEFailure Decode(const TJxlLib& L, const std::vector<uint8_t>& file, const JxlBasicInfo& info, int index,
                  const TIEReadCall& c) {
    TJxlDecoder dec(L);
    if (!dec.D) return ieFailTooLarge;
    void* threads = L.JxlThreadParallelRunnerCreate(nullptr, L.JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!threads) return ieFailTooLarge;
    TJxlRunner runner{L, threads, std::chrono::steady_clock::now() + kJxlMaxTime};
    // Ends the worker threads on each return below, whether the decoding succeeded or failed.
    struct TRelease {
        const TJxlLib& L;
        void* R;
        ~TRelease() { L.JxlThreadParallelRunnerDestroy(R); }
    } release{L, threads};
    // The runner has to be set before decoding starts. It keeps a pointer to the local runner
    // object, which therefore has to live until the last call to JxlDecoderProcessInput.
    if (L.JxlDecoderSetParallelRunner(dec.D, TJxlRunner::Run, &runner) != JXL_DEC_SUCCESS ||
        L.JxlDecoderSubscribeEvents(dec.D, JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        L.JxlDecoderSetInput(dec.D, file.data(), file.size()) != JXL_DEC_SUCCESS)
        return ieFailCorrupt;
    L.JxlDecoderCloseInput(dec.D);
    // Coalescing is left at its default, on, so the skipped frames are whole pictures counted as
    // JXL_FrameCount counts them, not single layers as in ReadHeader.
    L.JxlDecoderSkipFrames(dec.D, size_t(index));
    const bool gray = info.num_color_channels == 1, alpha = info.alpha_bits > 0;
    // 8-bit integers are taken as bytes; 10-bit integers and floats of any depth are taken as
    // 16-bit integers.
    const bool deep = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0;
    // Gray gives 1 channel, gray with alpha 2, RGB 3 and RGB with alpha 4; other extra channels
    // are not asked for. The final 0 means rows without padding, which the size check and the row
    // offsets below count on.
    TJxlTarget target{
        {uint32_t((gray ? 1 : 3) + (alpha ? 1 : 0)), deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0},
        gray};
    const int w = c.Params.Width, h = c.Params.Height;
    // For example, RGB with alpha at 16 bits takes 4 * 2 = 8 bytes a pixel.
    const int64_t pixelBytes = int64_t(target.Format.num_channels) * (deep ? 2 : 1);
    std::vector<uint8_t> buffer;
    for (;;) {
        const JxlDecoderStatus s = L.JxlDecoderProcessInput(dec.D);
        if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t size = 0;
            // The library's idea of the size must match the bitmap about to be allocated. If it
            // did not, the callback or the row loop would reach outside the image or the buffer.
            if (L.JxlDecoderImageOutBufferSize(dec.D, &target.Format, &size) != JXL_DEC_SUCCESS ||
                int64_t(size) != int64_t(w) * h * pixelBytes)
                return ieFailCorrupt;
            // Returning ieFailNone keeps ReadJXLStream from setting a failure of its own on top of
            // a failed or stopped allocation.
            if (!IEAllocateTrueColor(c.Bitmap, w, h, alpha ? &c.Mask : nullptr, c.Progress)) return ieFailNone;
            const TIERowBlock rows =
                IERowBlockOf([&](int y) { return c.Bitmap.GetScanLine(y); }, h, c.Bitmap.GetRowLen());
            target.Rows = rows.Row0;
            target.Stride = rows.Stride;
            if (alpha) {
                const TIERowBlock a =
                    IERowBlockOf([&](int y) { return c.Mask->GetScanLine(y); }, h, c.Mask->GetRowLen());
                target.Alpha = a.Row0;
                target.AlphaStride = a.Stride;
            }
            // Colour and alpha arrive together in one run of pixels, so both images must be
            // writable in place, or neither is used that way.
            const bool direct = target.Rows && (!alpha || target.Alpha);
            if (direct) {
                // The callback fires during later calls to JxlDecoderProcessInput, so Rows, Stride
                // and the alpha fields have to be filled in before this point.
                if (L.JxlDecoderSetImageOutCallback(dec.D, &target.Format, TJxlTarget::Put, &target) != JXL_DEC_SUCCESS)
                    return ieFailCorrupt;
            } else {
                // A buffer that is not empty is also the sign, after the loop, that the rows still
                // have to be converted.
                buffer.resize(size);
                if (L.JxlDecoderSetImageOutBuffer(dec.D, &target.Format, buffer.data(), size) != JXL_DEC_SUCCESS)
                    return ieFailCorrupt;
            }
        } else if (s == JXL_DEC_FULL_IMAGE) {
            break; // the one picture asked for
        } else if (s == JXL_DEC_NEED_MORE_INPUT || s == JXL_DEC_SUCCESS) {
            // Either status here means that the data ran out before the picture was complete.
            c.Progress.MarkTruncated();
            return ieFailCorrupt;
        } else {
            // A batch refused by TJxlRunner::Run ends up here as a decoder error, and Expired
            // turns it into the too-large failure.
            return runner.Expired ? ieFailTooLarge : ieFailCorrupt;
        }
    }
    c.Progress.PerUnit = 100.0 / h;
    // With direct output the buffer is empty and the loop does not run, since Put has already
    // written the rows. The single Step(h) after it then reports all the progress at once.
    for (int y = 0; !buffer.empty() && y < h; ++y) {
        ConvertRun(buffer.data() + int64_t(y) * w * pixelBytes, w, target.Format, gray, c.Bitmap.GetScanLine(y),
                   alpha ? c.Mask->GetScanLine(y) : nullptr);
        // A true result ends the conversion early; the rows done so far stay in the bitmap and no
        // failure is returned.
        if (c.Progress.Step(y + 1)) return ieFailNone;
    }
    c.Progress.Step(h);
    return ieFailNone;
}

} // namespace

// The size tests come first, so a short head is not compared beyond its bytes: 2 are needed for a
// bare code stream and 12 for the container.
bool JXLTryStream(const TIEContentProbe& p) {
    return (p.Size >= 2 && std::memcmp(p.Head, kCodeStreamSignature, 2) == 0) ||
        (p.Size >= 12 && std::memcmp(p.Head, kContainerSignature, 12) == 0);
}

void ReadJXLStream(const TIEReadCall& c) {
    std::vector<uint8_t> file;
    if (!IEReadWholeStream(c.Stream, file, c.Progress)) return;
    const TJxlLib* L = JxlLib();
    if (!L) return c.Progress.Fail(ieFailNoLibrary);
    const TJxlBoxes boxes = WalkBoxes(file);
    // Zeroed, so that an xsize still at 0 after ReadHeader shows that the basic information was
    // never reached and there is nothing to record.
    JxlBasicInfo info{};
    TJxlMetadata meta;
    const TIEFailure why = ReadHeader(*L, file, c.Params, info, meta);
    // A file refused after its header still shows what the header claims.
    if (info.xsize > 0) FillRecord(info, boxes, meta, c.Params);
    if (why != ieFailNone) {
        c.Progress.Fail(why);
        return;
    }
    // A frame the file does not hold: nothing to read, as the dispatch says of a GIF frame not there.
    const int index = c.Params.JXL_FrameIndex, count = c.Params.JXL_FrameCount;
    // With a count of 3, indexes 0 to 2 pass. The count was set by ReadHeader, so this test has to
    // follow it, and Decode can trust the index to be one that was counted.
    if (index < 0 || index >= count) {
        c.Progress.Fail(ieFailCorrupt,
                        "JPEG XL: the file holds " + std::to_string(count) + (count == 1 ? " frame" : " frames") +
                            ", none at index " + std::to_string(index));
        return;
    }
    // A preview ends with the record filled in and no pixels decoded.
    if (c.Preview) return;
    if (const TIEFailure why = Decode(*L, file, info, index, c); why != ieFailNone) c.Progress.Fail(why);
}

namespace {

// The numbers are those FillRecord clamps to, 1 to 8, so each stored orientation has a name.
constexpr TIEFieldName kOrientationNames[] = {
    {1, "JXL_IDENTITY"},  {2, "JXL_FLIP_HORIZONTAL"}, {3, "JXL_ROTATE_180"},     {4, "JXL_FLIP_VERTICAL"},
    {5, "JXL_TRANSPOSE"}, {6, "JXL_ROTATE_90_CW"},    {7, "JXL_ANTI_TRANSPOSE"}, {8, "JXL_ROTATE_90_CCW"}};

// The lambda captures nothing, so it can serve as a plain function in the constant table. The cast
// to int64_t lets the same macro take bool, int and enum fields; the real-valued
// JXL_IntensityTarget has its own lambda.
#define CORVANE_JXL_INT(field) [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.field)); }

constexpr TIEFieldRow kJXLRows[] = {
    {"JXL_Container",
     ffBool,
     CORVANE_JXL_INT(JXL_Container),
     {},
     "True when the code stream lies in the box container (which can hold metadata boxes),\nfalse for a bare code "
     "stream."},
    {"JXL_BitsPerSample",
     ffDecimal,
     CORVANE_JXL_INT(JXL_BitsPerSample),
     {},
     "Bits of each colour sample as the image is meant, 1 to 16 for integers, up to 32 for floats.\n"
     "Deeper pictures are shown with their top 8 bits."},
    {"JXL_ExponentBits",
     ffDecimal,
     CORVANE_JXL_INT(JXL_ExponentBits),
     {},
     "Exponent bits of floating-point samples; 0 for integer samples."},
    {"JXL_HasAlpha",
     ffBool,
     CORVANE_JXL_INT(JXL_HasAlpha),
     {},
     "True when the image has an alpha channel (transparency)."},
    {"JXL_Animated",
     ffBool,
     CORVANE_JXL_INT(JXL_Animated),
     {},
     "True when the file is an animation; the frame JXL_FrameIndex is shown."},
    {"JXL_FrameCount",
     ffDecimal,
     CORVANE_JXL_INT(JXL_FrameCount),
     {},
     "Number of frames shown one after another (1 for a still picture, however many layers it has)."},
    {"JXL_FrameIndex",
     ffDecimal,
     CORVANE_JXL_INT(JXL_FrameIndex),
     {},
     "The index (from 0) of the frame shown, with the layers it is composed of."},
    {"JXL_TicksNumerator",
     ffDecimal,
     CORVANE_JXL_INT(JXL_TicksNumerator),
     {},
     "An animation's time unit: JXL_TicksNumerator / JXL_TicksDenominator ticks per second."},
    {"JXL_TicksDenominator",
     ffDecimal,
     CORVANE_JXL_INT(JXL_TicksDenominator),
     {},
     "An animation's time unit: JXL_TicksNumerator / JXL_TicksDenominator ticks per second."},
    {"JXL_Orientation", ffEnum, CORVANE_JXL_INT(JXL_Orientation), kOrientationNames,
     "How the stored picture is turned to be shown (the values of the EXIF orientation);\nthe preview shows it "
     "turned."},
    {"JXL_IntensityTarget",
     ffReal,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(p.JXL_IntensityTarget); },
     {},
     "The brightness in nits (cd/m2) the largest sample value stands for; 255 for ordinary pictures."},
    {"JXL_JPEGReconstruction",
     ffBool,
     CORVANE_JXL_INT(JXL_JPEGReconstruction),
     {},
     "True when the file holds what is needed to give back, bit for bit, the JPEG file it was made from."},
};

#undef CORVANE_JXL_INT

} // namespace

// PageCount and PageIndex are pointers to members, so code that knows nothing of JPEG XL can read
// the number of frames and choose one through any TIOParamsVals. The rows come from the kJXLRows
// table instead of an AppendRows function. lfMask goes with Decode filling the mask when the
// picture has alpha.
extern const TIEFormatDescriptor kJXLFormat = {
    .FileType = iefJXL,
    .FullName = "JPEG XL image",
    .Extensions = "JXL",
    .LoadExtensions = "jxl",
    .Flags = lfMask,
    .Read = ReadJXLStream,
    .Test = JXLTryStream,
    .FieldRows = kJXLRows,
    .PageKind = "Frame",
    .PageCount = &TIOParamsVals::JXL_FrameCount,
    .PageIndex = &TIOParamsVals::JXL_FrameIndex,
    .Library = "JPEG XL library (libjxl.so.0.7)",
    .FilterPosition = 18,
    .FuzzTargets = "fuzz_jxl",
    .SampleFolders = "jxl",
};

} // namespace corvane
