/*
 * Reads WebP pictures and animation frames through libwebp and libwebpdemux, which are bound at
 * run time. ReadWebPStream loads the whole file, opens a demuxer on it and lets ReadHeader fill
 * the parameter record, metadata included. Size and frame index are checked before a bitmap is
 * allocated, and a preview stops there. DecodeStill or DecodeFrame then produces the pixels, and
 * PutRows splits blue, green, red, alpha rows into image and mask. The demuxer works on the file's
 * bytes in place, so that buffer must outlive it.
 */
#include "formats/webp/webpfilt.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "formats/exif/ieexif.h"
#include "image/iebitmap.h"
#include "image/ieicc.h"
#include "image/iexmp.h"
#include "platform/iebytes.h"
#include "image/ielibread.h"
#include "platform/dynlib.h"

namespace corvane {

namespace {

// ---- the library, opened on the first WebP file. The inline entry points of its headers call
// these versioned ones with the ABI version the program was built against.

struct TWebPLib {
    // Taking the types from the headers' own declarations makes a call through a pointer
    // type-checked like a direct call.
    decltype(&::WebPGetFeaturesInternal) GetFeatures = nullptr;
    decltype(&::WebPInitDecoderConfigInternal) InitConfig = nullptr;
    decltype(&::WebPDecode) Decode = nullptr;
    decltype(&::WebPFreeDecBuffer) FreeDecBuffer = nullptr;
    decltype(&::WebPDemuxInternal) Demux = nullptr;
    decltype(&::WebPDemuxDelete) DemuxDelete = nullptr;
    decltype(&::WebPDemuxGetI) DemuxGetI = nullptr;
    decltype(&::WebPDemuxGetFrame) DemuxGetFrame = nullptr;
    decltype(&::WebPDemuxReleaseIterator) DemuxReleaseIterator = nullptr;
    decltype(&::WebPDemuxGetChunk) DemuxGetChunk = nullptr;
    decltype(&::WebPDemuxReleaseChunkIterator) DemuxReleaseChunkIterator = nullptr;
    decltype(&::WebPAnimDecoderOptionsInitInternal) AnimOptionsInit = nullptr;
    decltype(&::WebPAnimDecoderNewInternal) AnimNew = nullptr;
    decltype(&::WebPAnimDecoderGetNext) AnimGetNext = nullptr;
    decltype(&::WebPAnimDecoderDelete) AnimDelete = nullptr;
    // Set only when all the pointers above were bound; otherwise some may still be null.
    bool Ok = false;
};

// Binding runs once, on the first call, and its result is kept: if a library is absent then, later
// calls return null without trying again.
const TWebPLib* WebPLib() {
    static const TWebPLib lib = [] {
        // Static, so both libraries stay loaded for as long as the pointers into them may be used.
        static const TDynLib webp("libwebp.so.7"), demux("libwebpdemux.so.2");
        TWebPLib l;
        // The chain stops at the first name that fails to bind, so one missing function makes the
        // whole table unusable rather than partly usable.
        l.Ok = webp.Bind(l.GetFeatures, "WebPGetFeaturesInternal") &&
            webp.Bind(l.InitConfig, "WebPInitDecoderConfigInternal") && webp.Bind(l.Decode, "WebPDecode") &&
            webp.Bind(l.FreeDecBuffer, "WebPFreeDecBuffer") && demux.Bind(l.Demux, "WebPDemuxInternal") &&
            demux.Bind(l.DemuxDelete, "WebPDemuxDelete") && demux.Bind(l.DemuxGetI, "WebPDemuxGetI") &&
            demux.Bind(l.DemuxGetFrame, "WebPDemuxGetFrame") &&
            demux.Bind(l.DemuxReleaseIterator, "WebPDemuxReleaseIterator") &&
            demux.Bind(l.DemuxGetChunk, "WebPDemuxGetChunk") &&
            demux.Bind(l.DemuxReleaseChunkIterator, "WebPDemuxReleaseChunkIterator") &&
            demux.Bind(l.AnimOptionsInit, "WebPAnimDecoderOptionsInitInternal") &&
            demux.Bind(l.AnimNew, "WebPAnimDecoderNewInternal") &&
            demux.Bind(l.AnimGetNext, "WebPAnimDecoderGetNext") && demux.Bind(l.AnimDelete, "WebPAnimDecoderDelete");
        return l;
    }();
    return lib.Ok ? &lib : nullptr;
}

// ---- the container

constexpr char kRiff[4] = {'R', 'I', 'F', 'F'};
constexpr char kWebP[4] = {'W', 'E', 'B', 'P'};
// The RIFF mark, a four-byte length and the WEBP mark make 12 bytes; the first chunk follows
// directly.
constexpr int kRiffHeaderSize = 12;
// A four-byte name and a four-byte little-endian length, which counts the payload without this
// header.
constexpr int kChunkHeaderSize = 8;
// Names listed in the chunk row; a longer file's rest is summed up.
constexpr int kMaxListedChunks = 32;

// The chunk names in file order, a run of one name given once with its count ("ANMF x 24").
std::string ChunkList(const std::vector<uint8_t>& file) {
    std::string list, last;
    int run = 0, listed = 0;
    // Writes out the finished run. It is called when the name changes and once after the loop, as
    // the last run has no successor to trigger it; the run of 0 before the first chunk writes
    // nothing.
    const auto flush = [&] {
        if (run == 0) return;
        if (!list.empty()) list += ", ";
        list += last;
        if (run > 1) list += " x " + std::to_string(run);
        ++listed;
    };
    TIEByteReader r(file.data(), static_cast<int64_t>(file.size()));
    r.Seek(kRiffHeaderSize);
    while (r.Remaining() >= kChunkHeaderSize) {
        std::string name(reinterpret_cast<const char*>(r.Take(4)), 4);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name == last) {
            ++run;
        } else {
            flush();
            // Tested when a further run begins, so a file with exactly 32 runs is listed in full
            // without the dots.
            if (listed == kMaxListedChunks) return list + ", ...";
            last = name;
            run = 1;
        }
        const int64_t len = r.U32LE();
        // Payloads are padded to an even length that the length field leaves out: a chunk of 5
        // bytes takes up 6.
        r.Skip(len + (len & 1));
    }
    flush();
    return list;
}

// ---- the record

struct TWebPDemuxer {
    const TWebPLib& Lib;
    WebPDemuxer* D;
    ~TWebPDemuxer() {
        // D is null when the demuxer could not be opened.
        if (D) Lib.DemuxDelete(D);
    }
};

// The first chunk of a name, or null when the file has none.
struct TWebPChunk {
    const TWebPLib& Lib;
    // Must stay declared before Found: members are initialised in declaration order, and Found's
    // initialiser fills It through the library. The other way round, the braces would wipe the
    // result.
    WebPChunkIterator It{};
    bool Found;
    TWebPChunk(const TWebPLib& lib, WebPDemuxer* d, const char* name)
        : Lib(lib), Found(lib.DemuxGetChunk(d, name, 1, &It) != 0) {}
    // Runs for a chunk that was not found as well, which is why It starts zeroed.
    ~TWebPChunk() { Lib.DemuxReleaseChunkIterator(&It); }
    // A copy would release the same iterator a second time.
    TWebPChunk(const TWebPChunk&) = delete;
    TWebPChunk& operator=(const TWebPChunk&) = delete;
};

// The first chunk of a name as it is stored; one larger than cap is refused with a note.
void TakeChunk(const TWebPLib& lib, WebPDemuxer* d, const char* name, int64_t cap, std::string& bytes,
               std::string& note, const char* what) {
    const TWebPChunk chunk(lib, d, name);
    // A missing chunk leaves both bytes and note as they were.
    if (!chunk.Found) return;
    // Chunk names have four characters, padded with spaces: "XMP " is shown as "XMP".
    std::string shown(name, 4);
    while (shown.back() == ' ') shown.pop_back();
    // Compared before anything is copied, so an oversized chunk costs no memory. The shift turns
    // bytes into MiB: 4194304 >> 20 is 4.
    if (int64_t(chunk.It.chunk.size) > cap)
        note = std::string(what) + " was refused: the " + shown + " chunk is larger than " + std::to_string(cap >> 20) +
            " MiB.";
    else
        bytes.assign(reinterpret_cast<const char*>(chunk.It.chunk.bytes), chunk.It.chunk.size);
}

void ReadMetadata(const TWebPLib& lib, WebPDemuxer* d, TIOParamsVals& params) {
    // The iterator lives to the end of this statement, so the block is parsed in place, without a
    // copy.
    if (const TWebPChunk exif(lib, d, "EXIF"); exif.Found)
        LoadEXIFFromTIFFBlock(exif.It.chunk.bytes, exif.It.chunk.size, params);
    TakeChunk(lib, d, "ICCP", kIEMaxICCProfileBytes, params.ICC_Profile, params.ICC_Note, "The colour profile");
    TakeChunk(lib, d, "XMP ", kIEMaxXMPBytes, params.XMP_Packet, params.XMP_Note, "The XMP packet");
}

// Fills the record; false when the bytes are no WebP picture the library reads.
bool ReadHeader(const TWebPLib& lib, const std::vector<uint8_t>& file, WebPDemuxer* d, TIOParamsVals& params) {
    WebPBitstreamFeatures features{};
    // Tested before the first write to params, so bytes the library rejects leave the record
    // unchanged.
    if (lib.GetFeatures(file.data(), file.size(), &features, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) return false;
    params.WEBP_CanvasWidth = static_cast<int>(lib.DemuxGetI(d, WEBP_FF_CANVAS_WIDTH));
    params.WEBP_CanvasHeight = static_cast<int>(lib.DemuxGetI(d, WEBP_FF_CANVAS_HEIGHT));
    params.WEBP_Animated = features.has_animation != 0;
    params.WEBP_HasAlpha = features.has_alpha != 0;
    params.WEBP_FrameCount = static_cast<int>(lib.DemuxGetI(d, WEBP_FF_FRAME_COUNT));
    params.WEBP_LoopCount = static_cast<int>(lib.DemuxGetI(d, WEBP_FF_LOOP_COUNT));
    // Stored blue, green, red, alpha.
    const uint32_t bg = lib.DemuxGetI(d, WEBP_FF_BACKGROUND_COLOR);
    // The lowest byte comes first: 0xFF102030 yields 0x30, 0x20, 0x10, and the top byte, alpha, is
    // dropped.
    params.WEBP_Background = TRGB{uint8_t(bg), uint8_t(bg >> 8), uint8_t(bg >> 16)};
    params.WEBP_Chunks = ChunkList(file);
    // An animation's frames each say how they are coded: the first one speaks for the file.
    int format = features.format;
    // Zeroed, because the release below also runs for a still picture, where no frame was fetched.
    // The demuxer counts frames from 1.
    WebPIterator it{};
    if (features.has_animation && lib.DemuxGetFrame(d, 1, &it)) {
        WebPBitstreamFeatures first{};
        if (lib.GetFeatures(it.fragment.bytes, it.fragment.size, &first, WEBP_DECODER_ABI_VERSION) == VP8_STATUS_OK)
            format = first.format;
    }
    lib.DemuxReleaseIterator(&it);
    // The library reports 1 for lossy and 2 for lossless; 0 stands for undefined or mixed, which
    // is what an animation gives unless its first frame settles it.
    params.WEBP_Lossless = format == 2;

    params.Width = params.WEBP_CanvasWidth;
    params.Height = params.WEBP_CanvasHeight;
    // VP8 keeps three samples of 8 bits (and an alpha plane), VP8L four.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = params.WEBP_HasAlpha ? 4 : 3;
    params.FreeColorMap();
    // Set before ReadMetadata, so that whatever the EXIF loader writes into params is not
    // overwritten by these defaults.
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    ReadMetadata(lib, d, params);
    return true;
}

// ---- the pixels

// Blue, green, red, alpha rows (stride bytes apart) into the image and the mask.
void PutRows(const uint8_t* rows, int64_t stride, bool alpha, const TIEReadCall& c) {
    const int w = c.Bitmap.GetWidth(), h = c.Bitmap.GetHeight();
    // h must not be 0 here.
    c.Progress.PerUnit = 100.0 / h;
    for (int y = 0; y < h; ++y) {
        // With a null mask row the alpha samples have nowhere to go and the colours alone are
        // stored.
        uint8_t* a = alpha && c.Mask ? c.Mask->GetScanLine(y) : nullptr;
        IEInterleavedToBGR(rows + y * stride, w, 4, true, c.Bitmap.GetScanLine(y), a);
        // A true result ends the copy early and leaves the remaining rows unwritten.
        if (c.Progress.Step(y + 1)) return;
    }
}

bool DecodeStill(const TWebPLib& lib, const std::vector<uint8_t>& file, const TIEReadCall& c) {
    WebPDecoderConfig config;
    if (!lib.InitConfig(&config, WEBP_DECODER_ABI_VERSION)) return false;
    const bool alpha = c.Params.WEBP_HasAlpha;
    const int w = c.Bitmap.GetWidth(), h = c.Bitmap.GetHeight();
    // Lossy pictures filter their rows on a second thread.
    config.options.use_threads = 1;
    std::vector<uint8_t> scratch;
    // The library writes into memory supplied here instead of allocating its own picture.
    config.output.is_external_memory = 1;
    // The direct route needs rows lying in one evenly spaced block; a null Row0 sends the picture
    // through the scratch buffer instead.
    const TIERowBlock rows = IERowBlockOf([&](int y) { return c.Bitmap.GetScanLine(y); }, h, c.Bitmap.GetRowLen());
    if (!alpha && rows.Row0) {
        // Straight into the picture; rows kept bottom-up are written from the bottom.
        const int64_t rowLen = c.Bitmap.GetRowLen();
        config.options.flip = rows.Stride < 0;
        config.output.colorspace = MODE_BGR;
        // The library wants the lowest address. In a bottom-up bitmap Row0 is the highest row in
        // memory, so with 100 rows of 300 bytes the block starts 29700 bytes before it, and flip
        // makes the last row come first.
        config.output.u.RGBA.rgba = rows.Stride < 0 ? rows.Row0 - int64_t(h - 1) * rowLen : rows.Row0;
        config.output.u.RGBA.stride = int(rowLen);
        config.output.u.RGBA.size = size_t(rowLen) * size_t(h);
    } else {
        // Colour and alpha arrive interleaved but are kept in separate bitmaps, so the picture is
        // decoded whole, four bytes a pixel, and split afterwards. 1000 x 500 pixels need 2000000
        // bytes.
        config.output.colorspace = MODE_BGRA;
        scratch.resize(size_t(w) * size_t(h) * 4);
        config.output.u.RGBA.rgba = scratch.data();
        config.output.u.RGBA.stride = w * 4;
        config.output.u.RGBA.size = scratch.size();
    }
    const VP8StatusCode status = lib.Decode(file.data(), file.size(), &config);
    // Called on success and failure alike; it frees what the library allocated and leaves the
    // external pixel memory alone.
    lib.FreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        // Data that ends early is marked as truncated, yet still returns false like other decoding
        // errors.
        if (status == VP8_STATUS_NOT_ENOUGH_DATA) c.Progress.MarkTruncated();
        return false;
    }
    // A filled scratch buffer tells which route was taken; on the direct route the rows are
    // already in place.
    if (!scratch.empty())
        PutRows(scratch.data(), int64_t(w) * 4, alpha, c);
    else
        c.Progress.Step(h);
    return true;
}

// Frame index of an animation as it shows on the canvas. The decoder composes every frame in
// turn onto the canvas (disposal and blending as the file says), so the frames before it are
// decoded too: refused up front when their canvases together pass the file's frame budget.
bool DecodeFrame(const TWebPLib& lib, const std::vector<uint8_t>& file, int index, const TIEReadCall& c) {
    // Frames 0 to index are all composed: index 9 on a 1000 x 1000 canvas counts as 10 million
    // pixels. The first factor is widened so the product is computed in 64 bits.
    const int64_t composed = (int64_t(index) + 1) * c.Params.WEBP_CanvasWidth * c.Params.WEBP_CanvasHeight;
    if (composed > IEFramePixelBudget(int64_t(file.size()))) {
        c.Progress.Fail(
            ieFailTooLarge,
            "WebP: frame " + std::to_string(index) + " needs more canvases composed than the file's size allows");
        // True although nothing was read: the reason is already recorded, and false would make
        // ReadWebPStream report ieFailCorrupt after it.
        return true;
    }
    WebPAnimDecoderOptions options;
    if (!lib.AnimOptionsInit(&options, WEBP_DEMUX_ABI_VERSION)) return false;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    // Refers to the file's bytes without copying them, so file has to stay unchanged until
    // AnimDelete.
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoder* anim = lib.AnimNew(&data, &options, WEBP_DEMUX_ABI_VERSION);
    if (!anim) return false;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    bool ok = true;
    // Runs up to and including index, as each call advances the canvas by one frame. An abort
    // leaves the loop with ok still true, so a cancelled read is not reported as corrupt.
    for (int i = 0; ok && i <= index; ++i) {
        ok = lib.AnimGetNext(anim, &canvas, &timestamp) && canvas;
        if (c.Progress.Aborted()) break;
    }
    // The canvas belongs to the decoder and must be copied before AnimDelete. Its rows are as wide
    // as the bitmap, which was allocated at the canvas size.
    if (ok && !c.Progress.Aborted()) PutRows(canvas, int64_t(c.Bitmap.GetWidth()) * 4, c.Params.WEBP_HasAlpha, c);
    lib.AnimDelete(anim);
    return ok;
}

} // namespace

// The size is tested first, so the marks are compared only when a full header is there. Bytes 4 to
// 7, the RIFF length, are not looked at.
bool WebPTryStream(const TIEContentProbe& p) {
    return p.Size >= kRiffHeaderSize && std::memcmp(p.Head, kRiff, 4) == 0 && std::memcmp(p.Head + 8, kWebP, 4) == 0;
}

// The order of the steps matters: the record is filled first, the size and index checks rely on
// it, and the bitmap is allocated after they pass. The early returns need no cleanup, since the
// demuxer and the buffer free themselves, the demuxer first.
void ReadWebPStream(const TIEReadCall& c) {
    std::vector<uint8_t> file;
    if (!IEReadWholeStream(c.Stream, file, c.Progress)) return;
    const TWebPLib* lib = WebPLib();
    if (!lib) return c.Progress.Fail(ieFailNoLibrary);
    const WebPData data{file.data(), file.size()};
    // The 0 refuses partial files: one shorter than its RIFF length gives no demuxer and fails
    // just below.
    const TWebPDemuxer demux{*lib, lib->Demux(&data, 0, nullptr, WEBP_DEMUX_ABI_VERSION)};
    if (!demux.D || !ReadHeader(*lib, file, demux.D, c.Params)) {
        // A file that begins with the RIFF mark and has room for a header counts as damaged, other
        // bytes as a different format.
        c.Progress.Fail(file.size() >= size_t(kRiffHeaderSize) && std::memcmp(file.data(), kRiff, 4) == 0
                            ? ieFailCorrupt
                            : ieFailNotFormat);
        return;
    }
    // Checked before the library allocates a canvas or a picture of the size the header claims.
    if (const TIEFailure why = IECheckPixelCap(c.Params.Width, c.Params.Height, int64_t(file.size()));
        why != ieFailNone) {
        c.Progress.Fail(why);
        return;
    }
    // A frame the file does not hold: nothing to read, as the dispatch says of a GIF frame not there.
    const int index = c.Params.WEBP_FrameIndex, count = std::max(c.Params.WEBP_FrameCount, 1);
    // Indexes start at 0, so a file of 3 frames takes 0 to 2. The count was raised to at least 1,
    // which keeps index 0 valid.
    if (index < 0 || index >= count) {
        c.Progress.Fail(ieFailCorrupt,
                        "WebP: the file holds " + std::to_string(count) + (count == 1 ? " frame" : " frames") +
                            ", none at index " + std::to_string(index));
        return;
    }
    // A preview ends with the record filled and the frame index checked, but the bitmap untouched.
    if (c.Preview) return;
    if (!IEAllocateTrueColor(c.Bitmap, c.Params.Width, c.Params.Height, c.Params.WEBP_HasAlpha ? &c.Mask : nullptr,
                             c.Progress))
        return;
    const bool ok = c.Params.WEBP_Animated ? DecodeFrame(*lib, file, index, c) : DecodeStill(*lib, file, c);
    // A false result means the decoder recorded no failure of its own.
    if (!ok) c.Progress.Fail(ieFailCorrupt);
}

namespace {

// Each row pairs a field's name and display kind with a function that reads it from the record,
// and ends with its help text. ReadHeader fills these fields except WEBP_FrameIndex, which is the
// caller's request.
constexpr TIEFieldRow kWebPRows[] = {
    {"WEBP_Lossless",
     ffBool,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_Lossless)); },
     {},
     "True when the picture is coded lossless (VP8L), false when lossy (VP8)."},
    {"WEBP_HasAlpha",
     ffBool,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_HasAlpha)); },
     {},
     "True when the picture has an alpha channel (transparency)."},
    {"WEBP_Animated",
     ffBool,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_Animated)); },
     {},
     "True when the file is an animation; the frame WEBP_FrameIndex is shown."},
    {"WEBP_FrameCount",
     ffDecimal,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_FrameCount)); },
     {},
     "Number of frames in the file (1 for a still picture)."},
    {"WEBP_FrameIndex",
     ffDecimal,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_FrameIndex)); },
     {},
     "The index (from 0) of the frame shown, composed on the canvas as the frames before it leave it."},
    {"WEBP_LoopCount",
     ffDecimal,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_LoopCount)); },
     {},
     "How many times the animation plays; 0 means for ever."},
    {"WEBP_Background",
     ffColor,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(p.WEBP_Background); },
     {},
     "Background colour of the animation's canvas, as the file suggests it."},
    {"WEBP_CanvasWidth",
     ffDecimal,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_CanvasWidth)); },
     {},
     "Width of the canvas the frames are drawn on."},
    {"WEBP_CanvasHeight",
     ffDecimal,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.WEBP_CanvasHeight)); },
     {},
     "Height of the canvas the frames are drawn on."},
    {"WEBP_Chunks",
     ffText,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(p.WEBP_Chunks); },
     {},
     "The chunks of the file in order.\nVP8 is lossy data, VP8L lossless data, VP8X the extended header,\n"
     "ALPH an alpha plane, ANIM and ANMF animation, ICCP, EXIF and XMP metadata."},
};

} // namespace

// A const object at namespace scope is private to its source file unless declared extern, so the
// word is needed for other files to refer to this entry. The initialisers must keep the order in
// which the structure declares its members. The page entries are pointers to members, through
// which the frame count and index can be reached in a given record.
extern const TIEFormatDescriptor kWebPFormat = {
    .FileType = iefWEBP,
    .FullName = "WebP image",
    .Extensions = "WEBP",
    .LoadExtensions = "webp",
    .Flags = lfMask,
    .Read = ReadWebPStream,
    .Test = WebPTryStream,
    .FieldRows = kWebPRows,
    .PageKind = "Frame",
    .PageCount = &TIOParamsVals::WEBP_FrameCount,
    .PageIndex = &TIOParamsVals::WEBP_FrameIndex,
    .Library = "WebP library (libwebp.so.7)",
    .FilterPosition = 15,
    .FuzzTargets = "fuzz_webp",
    .SampleFolders = "webp",
};

} // namespace corvane
