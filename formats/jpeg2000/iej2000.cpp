#include "formats/jpeg2000/iej2000.h"

#include "platform/openjpeg.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "image/iebits1.h"
#include "platform/iebytes.h"
#include "image/ieicc.h"
#include "image/iepixelstore.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {
// The JP2 signature box: length 12, type "jP  ", content CR LF 0x87 LF.
constexpr uint32_t kJp2SignatureLength = 12;
constexpr uint32_t kJp2SignatureType = 0x6A502020;
constexpr uint32_t kJp2SignatureContent = 0x0D0A870A;
constexpr uint16_t kJ2kMarkerSOC = 0xFF4F;
constexpr uint16_t kJ2kMarkerSIZ = 0xFF51;

constexpr uint32_t kJp2CodeStreamBox = 0x6A703263; // "jp2c"
constexpr uint32_t kJp2HeaderBox = 0x6A703268;     // "jp2h"
constexpr uint32_t kJp2ColourBox = 0x636F6C72;     // "colr"
// The colour box (colr): method, precedence, approximation, then the profile.
constexpr int64_t kJp2ColourSpecHeader = 3;
constexpr uint8_t kJp2MethodRestrictedICC = 2;
constexpr uint8_t kJp2MethodAnyICC = 3;
constexpr int kJp2MaxBoxes = 256;
// SOC, then SIZ up to its component count.
constexpr int kJ2kSizFixedBytes = 42;
// A tile part is at least an SOT marker segment (12 bytes) and an SOD marker.
constexpr int64_t kJ2kMinTilePartBytes = 14;
// Bytes of a tile's code stream per thread of the library's decode.
constexpr int64_t kJ2kBytesForThreads = 8192;

constexpr OPJ_SIZE_T kJ2kStreamChunk = 1 << 16;
// Image rows a conversion thread takes at least, and per round between two progress reports.
constexpr int kJ2kRowsPerBand = 32;
constexpr int kJ2kRowsPerRound = 128;
// How often the caller hears from a decode that is under way.
constexpr std::chrono::milliseconds kJ2kReportInterval{20};
constexpr int64_t kJ2kCopyPiece = int64_t(1) << 22;
// Wavelet data compress far better than any run-length scheme; a header whose decoded
// components need more than this many times the bytes of the stream (and more than the floor)
// is not decoded.
constexpr int64_t kJ2kMaxGrowth = 4096;
constexpr int64_t kJ2kMinBudget = int64_t(1) << 28;

// ---- YCbCr to RGB, tables indexed by the 8-bit chroma value

struct TYCbCrTables {
    std::array<int, 256> CrR{}, CbB{}, CrG{}, CbG{};
    TYCbCrTables() {
        const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
        // rint in the default rounding mode rounds halves to even.
        for (int c = 0; c < 256; ++c) {
            const float i = float(c - 128);
            CrR[size_t(c)] = int(std::rint(i * (2 - 2 * kr)));
            CbB[size_t(c)] = int(std::rint(i * (2 - 2 * kb)));
            CrG[size_t(c)] = -int(std::rint(i * kr * (2 - 2 * kr) / kg));
            CbG[size_t(c)] = -int(std::rint(i * kb * (2 - 2 * kb) / kg));
        }
    }
};
// Made on the first YCbCr file rather than by every start.
const TYCbCrTables& YCbCrTables() {
    static const TYCbCrTables tables;
    return tables;
}

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- the library's stream over ours

struct TJ2kSource {
    TStream* Stream;
    int64_t Start;
    int64_t Size;
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<TJ2kSource*>(user);
    const int64_t got = s->Stream->Read(buffer, static_cast<int64_t>(n));
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<TJ2kSource*>(user);
    const int64_t pos = s->Stream->GetPosition();
    const int64_t target = std::clamp<int64_t>(pos + n, s->Start, s->Start + s->Size);
    s->Stream->SetPosition(target);
    return static_cast<OPJ_OFF_T>(target - pos);
}

OPJ_BOOL SourceSeek(OPJ_OFF_T pos, void* user) {
    auto* s = static_cast<TJ2kSource*>(user);
    if (pos < 0 || pos > s->Size) return OPJ_FALSE;
    s->Stream->SetPosition(s->Start + pos);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// Called only once IEOpenJpeg() has opened the library.
const TOpenJpeg& OJ() { return *IEOpenJpeg(); }

struct TCodecFree {
    void operator()(opj_codec_t* c) const { OJ().opj_destroy_codec(c); }
};
struct TStreamFree {
    void operator()(opj_stream_t* s) const { OJ().opj_stream_destroy(s); }
};
struct TImageFree {
    void operator()(opj_image_t* i) const { OJ().opj_image_destroy(i); }
};

// The library decodes a whole picture in one call, with no progress report and no way to stop
// it: the call runs on a thread of its own while the reader keeps reporting and listening to the
// abort flag. The job owns all the call uses (the code stream copied into memory, the codec, the
// library's stream, the image), so a load given up returns at once and the thread ends alone.
struct TJ2kDecodeJob {
    TMemoryStream Bytes;
    TJ2kSource Source{};
    std::unique_ptr<opj_codec_t, TCodecFree> Codec;
    std::unique_ptr<opj_stream_t, TStreamFree> In;
    std::unique_ptr<opj_image_t, TImageFree> Image;
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    bool Decoded = false;
    std::string Error; // the library's first error, under Lock
};

// The first error names the cause; those that follow it are its consequences.
void KeepFirstError(const char* message, void* user) {
    auto* job = static_cast<TJ2kDecodeJob*>(user);
    std::string text = message ? message : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    const std::lock_guard<std::mutex> lock(job->Lock);
    if (job->Error.empty()) job->Error = std::move(text);
}

// The reason, with the library's own words when it gave any.
std::string WithLibraryError(TJ2kDecodeJob& job, std::string why) {
    const std::lock_guard<std::mutex> lock(job.Lock);
    if (!job.Error.empty()) why += ": " + job.Error;
    return why;
}

// The decode's thread, joined once its call has ended. A wait given up (the abort flag, an
// exception from the progress event) leaves it to end alone.
struct TJ2kWorker {
    std::thread Thread;
    ~TJ2kWorker() {
        if (Thread.joinable()) Thread.detach();
    }
};

// False when the decode failed or the caller gave up waiting (the abort flag).
bool RunDecode(const std::shared_ptr<TJ2kDecodeJob>& job, TProgressRec& progress, bool report) {
    TJ2kWorker worker{std::thread([job] {
        const bool decoded = OJ().opj_decode(job->Codec.get(), job->In.get(), job->Image.get()) &&
            OJ().opj_end_decompress(job->Codec.get(), job->In.get());
        {
            const std::lock_guard<std::mutex> lock(job->Lock);
            job->Decoded = decoded;
            job->Done = true;
        }
        job->Finished.notify_all();
    })};
    std::unique_lock<std::mutex> lock(job->Lock);
    while (!job->Finished.wait_for(lock, kJ2kReportInterval, [&] { return job->Done; })) {
        lock.unlock();
        if (report && progress.ProgressEvent) progress.ProgressEvent(progress.Sender, 0);
        lock.lock();
        if (progress.Aborted()) return false;
    }
    lock.unlock();
    // Joined, so that the thread's hold on the job (and the library's own threads, which the
    // codec ends) is let go before the load returns rather than some time after.
    worker.Thread.join();
    return job->Decoded;
}

// ---- components

enum class TJ2kColor { kGray, kRGB, kYCbCr, kNone };

// Gray, sRGB and sYCC as the file names them; an unnamed space goes by the number of components.
// A colour space short of its three components shows the first one as gray.
TJ2kColor ColorOf(const opj_image_t& img) {
    switch (img.color_space) {
    case OPJ_CLRSPC_GRAY: return TJ2kColor::kGray;
    case OPJ_CLRSPC_SRGB: return img.numcomps >= 3 ? TJ2kColor::kRGB : TJ2kColor::kGray;
    case OPJ_CLRSPC_SYCC: return img.numcomps >= 3 ? TJ2kColor::kYCbCr : TJ2kColor::kGray;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN: return img.numcomps >= 3 ? TJ2kColor::kRGB : TJ2kColor::kGray;
    default: return TJ2kColor::kNone;
    }
}

// One component as the rows of the image see it: for each image column the sample index in a
// component row (or -1 outside the component), the row of the current image row, and the
// mapping of its samples to 8 bits.
class TJ2kPlane {
public:
    TJ2kPlane(const opj_image_comp_t& c, const opj_image_t& img, int width) : fComp(c) {
        // A sample's place on the reference grid: the component's first sample sits at x0 * dx.
        fLeft = int64_t(c.x0) * c.dx;
        fTop = int64_t(c.y0) * c.dy;
        fX0 = img.x0;
        fY0 = img.y0;
        fCols.resize(size_t(width));
        for (int x = 0; x < width; ++x) {
            // Truncating division: a pixel just left of the first sample takes that sample.
            const int64_t sx = (fX0 + x - fLeft) / int64_t(c.dx);
            fCols[size_t(x)] = sx >= 0 && sx < c.w ? int32_t(sx) : -1;
        }
        const int prec = static_cast<int>(std::clamp<OPJ_UINT32>(c.prec, 1, 31));
        fMax = (int64_t(1) << prec) - 1;
        // Signed samples are centred on the middle of the range, as viewers show them.
        fOffset = c.sgnd ? int64_t(1) << (prec - 1) : 0;
        if (prec <= 16) {
            fTable.resize(size_t(fMax + 1));
            for (int64_t s = 0; s <= fMax; ++s) fTable[size_t(s)] = static_cast<uint8_t>(s * 255 / fMax);
        }
    }

    // The samples of image row y, or nullptr when the row lies outside the component.
    const OPJ_INT32* Row(int y) const {
        const int64_t sy = (fY0 + y - fTop) / int64_t(fComp.dy);
        if (sy < 0 || sy >= fComp.h) return nullptr;
        return fComp.data + sy * int64_t(fComp.w);
    }
    uint8_t Sample(const OPJ_INT32* row, int x) const {
        const int32_t sx = fCols[size_t(x)];
        if (!row || sx < 0) return 0;
        int64_t s = int64_t(row[sx]) + fOffset;
        s = s < 0 ? 0 : s > fMax ? fMax : s;
        return fTable.empty() ? static_cast<uint8_t>(s * 255 / fMax) : fTable[size_t(s)];
    }

private:
    const opj_image_comp_t& fComp;
    int64_t fLeft = 0, fTop = 0, fX0 = 0, fY0 = 0;
    int64_t fMax = 1, fOffset = 0;
    std::vector<int32_t> fCols;
    std::vector<uint8_t> fTable;
};

struct TJp2Box {
    int64_t Content = 0; // offset of the box's content
    int64_t Length = 0;  // of the content
};

// The first box of the type among the boxes that fill [from, end) of the data at start.
std::optional<TJp2Box> FindBox(TStream& stream, int64_t start, int64_t from, int64_t end, uint32_t wanted) {
    int64_t pos = from;
    for (int i = 0; i < kJp2MaxBoxes && pos + 8 <= end; ++i) {
        stream.SetPosition(start + pos);
        uint8_t b[16];
        TIEByteReader r = IEReadHeader(stream, b, sizeof b);
        int64_t length = r.U32BE();
        const uint32_t type = r.U32BE();
        int64_t header = 8;
        if (length == 1) { // a 64-bit length follows the type
            length = int64_t(std::min<uint64_t>((uint64_t(r.U32BE()) << 32) | r.U32BE(), uint64_t(INT64_MAX)));
            header = 16;
        } else if (length == 0) { // the last box: to the end
            length = end - pos;
        }
        // The code stream box may run past a truncated file's end; the decoder tells the cut.
        if (type == wanted) return TJp2Box{pos + header, std::min(length, end - pos) - header};
        if (length < header || length > end - pos) return std::nullopt;
        pos += length;
    }
    return std::nullopt;
}

// Where the code stream begins in the data: at once for a bare code stream, in a JP2 file the
// content of its contiguous code stream box. nullopt when no such box is found.
std::optional<int64_t> CodeStreamOffset(TStream& stream, int64_t start, int64_t size, bool jp2) {
    if (!jp2) return 0;
    const std::optional<TJp2Box> box = FindBox(stream, start, 0, size, kJp2CodeStreamBox);
    if (!box) return std::nullopt;
    return box->Content;
}

// The ICC profile of the header box's colr box of method 2 (restricted ICC) or 3
// (any ICC); empty when the file has none.
std::string ColourProfile(TStream& stream, int64_t start, int64_t size) {
    const std::optional<TJp2Box> header = FindBox(stream, start, 0, size, kJp2HeaderBox);
    if (!header) return std::string();
    const std::optional<TJp2Box> colr =
        FindBox(stream, start, header->Content, header->Content + header->Length, kJp2ColourBox);
    if (!colr || colr->Length <= kJp2ColourSpecHeader || colr->Length - kJp2ColourSpecHeader > kIEMaxICCProfileBytes)
        return std::string();
    stream.SetPosition(start + colr->Content);
    uint8_t method = 0;
    IEReadPadded(stream, &method, 1);
    if (method != kJp2MethodRestrictedICC && method != kJp2MethodAnyICC) return std::string();
    std::string profile(static_cast<size_t>(colr->Length - kJp2ColourSpecHeader), '\0');
    stream.SetPosition(start + colr->Content + kJp2ColourSpecHeader);
    profile.resize(
        static_cast<size_t>(std::max<int64_t>(0, IEReadPadded(stream, profile.data(), int64_t(profile.size())))));
    return profile;
}

// The image and tile grid of the SIZ marker segment, read before the library is given the
// stream: what a header claims is weighed against what the stream can hold.
struct TJ2kSiz {
    int64_t X1 = 0, Y1 = 0, X0 = 0, Y0 = 0, TileW = 0, TileH = 0, TileX0 = 0, TileY0 = 0;
    std::vector<std::pair<int, int>> Steps; // per component, horizontal and vertical
};

std::optional<TJ2kSiz> ReadSiz(TStream& stream, int64_t at) {
    stream.SetPosition(at);
    uint8_t b[kJ2kSizFixedBytes];
    TIEByteReader r = IEReadHeader(stream, b, sizeof b);
    if (r.U16BE() != kJ2kMarkerSOC || r.U16BE() != kJ2kMarkerSIZ) return std::nullopt;
    r.Skip(4); // Lsiz, Rsiz
    TJ2kSiz z;
    for (int64_t* f : {&z.X1, &z.Y1, &z.X0, &z.Y0, &z.TileW, &z.TileH, &z.TileX0, &z.TileY0}) *f = r.U32BE();
    const int comps = r.U16BE();
    std::vector<uint8_t> c(size_t(comps) * 3);
    IEReadPadded(stream, c.data(), int64_t(c.size()));
    for (int i = 0; i < comps; ++i) z.Steps.emplace_back(c[size_t(i) * 3 + 1], c[size_t(i) * 3 + 2]);
    return z;
}

// Tiles of the grid (INT64_MAX when they cannot be counted in 64 bits); the tile sizes must be
// positive and the tile origin at or before the image's (DecodedBytes).
int64_t TileCount(const TJ2kSiz& z) {
    const int64_t across = (z.X1 - z.TileX0 + z.TileW - 1) / z.TileW;
    const int64_t down = (z.Y1 - z.TileY0 + z.TileH - 1) / z.TileH;
    return IECheckedMul(across, down).value_or(INT64_MAX);
}

// The bytes of the decoded components (32 bits a sample) and of the image (3 bytes a pixel), when
// the grid is sound and the stream can hold a tile part (at least an SOT and an SOD marker) for
// every tile; nullopt otherwise.
std::optional<int64_t> DecodedBytes(const TJ2kSiz& z, int64_t codeStreamBytes) {
    const int64_t w = z.X1 - z.X0, h = z.Y1 - z.Y0;
    if (w <= 0 || h <= 0 || w > kIEMaxDimension || h > kIEMaxDimension || z.Steps.empty() || z.TileW <= 0 ||
        z.TileH <= 0 || z.TileX0 > z.X0 || z.TileY0 > z.Y0)
        return std::nullopt;
    if (TileCount(z) > std::max<int64_t>(1, codeStreamBytes / kJ2kMinTilePartBytes)) return std::nullopt;
    auto total = IECheckedArea(w, h, 3);
    for (const auto& [dx, dy] : z.Steps) {
        if (!total || dx == 0 || dy == 0) return std::nullopt;
        const int64_t cw = (z.X1 + dx - 1) / dx - (z.X0 + dx - 1) / dx;
        const int64_t ch = (z.Y1 + dy - 1) / dy - (z.Y0 + dy - 1) / dy;
        const auto bytes = IECheckedArea(cw, ch, sizeof(OPJ_INT32));
        total = bytes ? IECheckedAdd(*total, *bytes) : std::nullopt;
    }
    return total;
}

// ---- header

// What the reader learns of the data before the library is given them.
struct TJ2kHeader {
    bool Jp2 = false;
    int64_t Start = 0;                 // of the data in the stream
    int64_t Size = 0;                  // from there to the end of the stream
    std::optional<int64_t> CodeStream; // where the code stream begins in the data
    std::optional<TJ2kSiz> Siz;
};

// False when the stream begins with neither signature. The stream is left at the data's start.
bool ReadJ2kHeader(TStream& stream, TIOParamsVals& params, TJ2kHeader& h) {
    if (!J2KTryStreamJP2(stream) && !J2KTryStreamJ2K(stream)) return false;
    h.Jp2 = J2KTryStreamJP2(stream);
    h.Start = stream.GetPosition();
    h.Size = std::max<int64_t>(0, stream.GetSize() - h.Start);
    h.CodeStream = CodeStreamOffset(stream, h.Start, h.Size, h.Jp2);
    if (h.Jp2) params.ICC_Profile = ColourProfile(stream, h.Start, h.Size);
    if (h.CodeStream) h.Siz = ReadSiz(stream, h.Start + *h.CodeStream);
    stream.SetPosition(h.Start);
    return true;
}

// ---- plan

// Sizes a header claims are checked before the library allocates anything for them.
bool PlanJ2k(const TJ2kHeader& h, TProgressRec& progress) {
    const auto decodedBytes = h.Siz ? DecodedBytes(*h.Siz, h.Size - *h.CodeStream) : std::nullopt;
    const auto growth = IECheckedMul(h.Size, kJ2kMaxGrowth);
    if (!decodedBytes || *decodedBytes > std::max(growth ? *growth : INT64_MAX, kJ2kMinBudget)) {
        progress.Fail(ieFailCorrupt,
                      "JPEG 2000: the image size (SIZ) cannot be read or claims more than the file can hold");
        return false;
    }
    if (gIEMaxImageBytes > 0 && *decodedBytes > gIEMaxImageBytes) {
        progress.Fail(ieFailTooLarge, "JPEG 2000: the decoded image would exceed the memory cap");
        return false;
    }
    return true;
}

// ---- decode

// The data copied into the job's memory, a piece at a time so that a large file is heard from
// while it is read in. False when the copy was given up or memory ran out.
bool CopyIntoJob(TStream& stream, int64_t size, TJ2kDecodeJob& job, TProgressRec& progress, bool preview) {
    try {
        job.Bytes.SetSize(size);
        for (int64_t done = 0; done < size; done += kJ2kCopyPiece) {
            if (done > 0 && !preview && progress.ProgressEvent) progress.ProgressEvent(progress.Sender, 0);
            if (progress.Aborted()) return false;
            stream.ReadBuffer(job.Bytes.Memory() + done, std::min(kJ2kCopyPiece, size - done));
        }
    } catch (const std::bad_alloc&) {
        progress.Fail(ieFailTooLarge, "JPEG 2000: the file cannot be held in memory");
        return false;
    }
    job.Bytes.SetPosition(0);
    job.Source = TJ2kSource{&job.Bytes, 0, job.Bytes.GetSize()};
    return true;
}

// One thread per processor for the conversion after the decode.
int DecodeThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The library's threads decode the code blocks of a tile side by side; it makes them with the
// codec and joins them when it goes. A tile of few coded bytes gains less from them than their
// starts and hand-overs cost: a 12 x 12 picture read in 3 ms without them and 7 with a thread per
// processor, 640 x 480 in 20 tiles 26 against 66 ms. None below kJ2kBytesForThreads of code stream
// a tile, then one for each such share, up to one per processor.
int LibraryThreads(const TJ2kHeader& h) {
    const int64_t perTile = (h.Size - *h.CodeStream) / std::max<int64_t>(1, TileCount(*h.Siz));
    if (perTile < kJ2kBytesForThreads) return 0;
    return int(std::clamp<int64_t>(perTile / kJ2kBytesForThreads, 2, DecodeThreads()));
}

// The job's codec and the library's stream over the job's bytes.
bool OpenDecoder(TJ2kDecodeJob& job, const TJ2kHeader& h, TProgressRec& progress) {
    job.Codec.reset(OJ().opj_create_decompress(h.Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    opj_codec_t* const codec = job.Codec.get();
    if (!codec) {
        progress.Fail(ieFailCorrupt, "JPEG 2000: OpenJPEG could not make a decoder");
        return false;
    }
    OJ().opj_set_info_handler(codec, Quiet, nullptr);
    OJ().opj_set_warning_handler(codec, Quiet, nullptr);
    OJ().opj_set_error_handler(codec, KeepFirstError, &job);
    opj_dparameters_t dparams;
    OJ().opj_set_default_decoder_parameters(&dparams);
    if (!OJ().opj_setup_decoder(codec, &dparams)) {
        progress.Fail(ieFailCorrupt, "JPEG 2000: OpenJPEG could not set up the decoder");
        return false;
    }
    if (OJ().opj_has_thread_support()) OJ().opj_codec_set_threads(codec, LibraryThreads(h));

    job.In.reset(OJ().opj_stream_create(kJ2kStreamChunk, OPJ_TRUE));
    opj_stream_t* const in = job.In.get();
    if (!in) {
        progress.Fail(ieFailCorrupt, "JPEG 2000: OpenJPEG could not open the stream");
        return false;
    }
    OJ().opj_stream_set_user_data(in, &job.Source, nullptr);
    OJ().opj_stream_set_user_data_length(in, static_cast<OPJ_UINT64>(job.Source.Size));
    OJ().opj_stream_set_read_function(in, SourceRead);
    OJ().opj_stream_set_skip_function(in, SourceSkip);
    OJ().opj_stream_set_seek_function(in, SourceSeek);
    return true;
}

// The main header into the job's image, which must cover an area and have a component.
bool ReadMainHeader(TJ2kDecodeJob& job, TProgressRec& progress) {
    opj_image_t* rawImage = nullptr;
    const bool header = OJ().opj_read_header(job.In.get(), job.Codec.get(), &rawImage);
    job.Image.reset(rawImage);
    const opj_image_t* const image = job.Image.get();
    if (!header || !image || image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0) {
        progress.Fail(ieFailCorrupt, WithLibraryError(job, "JPEG 2000: OpenJPEG could not read the main header"));
        return false;
    }
    return true;
}

bool DecodeImage(const std::shared_ptr<TJ2kDecodeJob>& job, TProgressRec& progress, bool preview) {
    if (RunDecode(job, progress, !preview)) {
        // The decoded planes are all that is needed from here: the code stream, the codec's
        // tile and code-block buffers go before the image is made.
        job->In.reset();
        job->Codec.reset();
        job->Bytes.Clear();
        return true;
    }
    std::string why = "JPEG 2000: OpenJPEG could not decode the code stream";
    // A decode the caller gave up on may still be running: what it says later is not the reason.
    if (!progress.Aborted()) why = WithLibraryError(*job, std::move(why));
    progress.Fail(ieFailCorrupt, std::move(why));
    return false;
}

// ---- record

int ComponentsUsed(TJ2kColor color) { return color == TJ2kColor::kGray ? 1 : 3; }

// The fields of the decoded image; false, with the reason, when its colour space or components
// are not decoded.
bool RecordJ2k(const opj_image_t& image, int64_t width, int64_t height, TIOParamsVals& params, TProgressRec& progress) {
    const TJ2kColor color = ColorOf(image);
    const int used = ComponentsUsed(color);
    if (color == TJ2kColor::kNone || image.numcomps < OPJ_UINT32(used)) {
        progress.NotDecoded("JPEG 2000: colour space " + std::to_string(int(image.color_space)) + " with " +
                            std::to_string(image.numcomps) + " components is not decoded");
        return false;
    }
    // The colour space the file was read in, as the file-type text names it.
    params.J2000_ColorSpace = color == TJ2kColor::kGray ? ioJ2000_GRAYLEV
        : color == TJ2kColor::kYCbCr                    ? ioJ2000_YCbCr
                                                        : ioJ2000_RGB;
    for (int c = 0; c < used; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        if (!comp.data || comp.dx == 0 || comp.dy == 0) {
            progress.Fail(ieFailCorrupt, "JPEG 2000: a component holds no samples");
            return false;
        }
    }
    params.BitsPerSample = static_cast<int>(image.comps[0].prec);
    params.SamplesPerPixel = used;
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    params.FreeColorMap();
    params.Width = static_cast<int>(width);
    params.Height = static_cast<int>(height);
    return true;
}

// ---- rows

// Image row y from the planes of the components used.
void ConvertRow(const std::vector<TJ2kPlane>& planes, TJ2kColor color, bool oneBit, int y, int w, uint8_t* dst,
                size_t rowLen) {
    const OPJ_INT32* r0 = planes[0].Row(y);
    if (oneBit) {
        std::memset(dst, 0, rowLen);
        for (int x = 0; x < w; ++x)
            if (planes[0].Sample(r0, x)) IESetBit1(dst, x, true);
        return;
    }
    if (color == TJ2kColor::kGray) {
        for (int x = 0; x < w; ++x, dst += 3) std::memset(dst, planes[0].Sample(r0, x), 3);
        return;
    }
    const OPJ_INT32* r1 = planes[1].Row(y);
    const OPJ_INT32* r2 = planes[2].Row(y);
    if (color == TJ2kColor::kRGB) {
        for (int x = 0; x < w; ++x, dst += 3) {
            dst[0] = planes[2].Sample(r2, x);
            dst[1] = planes[1].Sample(r1, x);
            dst[2] = planes[0].Sample(r0, x);
        }
        return;
    }
    const TYCbCrTables& ycc = YCbCrTables();
    for (int x = 0; x < w; ++x, dst += 3) {
        const int yv = planes[0].Sample(r0, x);
        const uint8_t cb = planes[1].Sample(r1, x), cr = planes[2].Sample(r2, x);
        dst[0] = Clamp255(yv + ycc.CbB[cb]);
        dst[1] = Clamp255(yv + ycc.CbG[cb] + ycc.CrG[cr]);
        dst[2] = Clamp255(yv + ycc.CrR[cr]);
    }
}

// Gives the kernel back the pages of a plane that lie wholly within its sample rows
// [from, to): rows once converted are never read again, so the planes shrink while the image
// fills and the two are not held whole together. The block itself is freed with the image.
void DiscardPlaneRows(const opj_image_comp_t& comp, int64_t from, int64_t to) {
    const int64_t pageSize = sysconf(_SC_PAGESIZE);
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, comp.h);
    if (pageSize <= 0 || !comp.data || from >= to) return;
    const auto page = static_cast<uintptr_t>(pageSize);
    const auto begin = reinterpret_cast<uintptr_t>(comp.data + from * int64_t(comp.w));
    const auto end = reinterpret_cast<uintptr_t>(comp.data + to * int64_t(comp.w));
    const uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// The decoded image into the bitmap the record describes, in bands of rows side by side on as
// many threads as the decode used; progress and the abort flag are heard between rounds.
void ConvertRows(const opj_image_t& image, const TIOParamsVals& params, TIEBitmap& bitmap, TProgressRec& progress,
                 int threads) {
    const int w = params.Width, height = params.Height;
    const int used = params.SamplesPerPixel;
    const bool oneBit = params.BitsPerSample == 1 && used == 1;
    // The bands fault in their own rows while the planes give theirs back: the two are never
    // resident whole together.
    TIEPrefaultScope prefault(TIEPrefault::ByCaller);
    bitmap.Allocate(w, height, oneBit ? ie1g : ie24RGB);
    if (bitmap.GetWidth() != w || bitmap.GetHeight() != height) {
        progress.Fail(ieFailTooLarge, "JPEG 2000: the image could not be allocated");
        return;
    }
    progress.PerUnit = 100.0 / static_cast<double>(height);
    std::vector<TJ2kPlane> planes;
    planes.reserve(size_t(used));
    for (int c = 0; c < used; ++c) planes.emplace_back(image.comps[c], image, w);
    const TJ2kColor color = ColorOf(image);
    const size_t rowLen = static_cast<size_t>(bitmap.GetRowLen());
    // Only the last row fetched from a file-backed image stays mapped: one band there.
    if (bitmap.GetLocation() == ieFile) threads = 1;
    // Whole-row planes whose rows follow the image's one for one can give back what is done.
    bool discard = true;
    for (int c = 0; c < used; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        discard = discard && comp.dy == 1 && comp.y0 == image.y0;
    }
    const int64_t round = progress.ProgressEvent ? int64_t(kJ2kRowsPerRound) * threads : height;
    for (int64_t top = 0; top < height; top += round) {
        const int64_t rows = std::min<int64_t>(round, height - top);
        IERunInBands(rows, int(std::min<int64_t>(threads, (rows + kJ2kRowsPerBand - 1) / kJ2kRowsPerBand)),
                     [&](int64_t from, int64_t to) {
                         for (int64_t y0 = top + from; y0 < top + to; y0 += kJ2kRowsPerBand) {
                             const int64_t y1 = std::min(top + to, y0 + kJ2kRowsPerBand);
                             for (int64_t y = y0; y < y1; ++y)
                                 ConvertRow(planes, color, oneBit, int(y), w, bitmap.GetScanLine(int(y)), rowLen);
                             if (discard)
                                 for (int c = 0; c < used; ++c) DiscardPlaneRows(image.comps[c], y0, y1);
                         }
                     });
        // Reported per row, as if each had been converted on its own.
        for (int64_t y = top; y < top + rows; ++y)
            if (progress.Step(y)) return;
    }
}
} // namespace

bool J2KTryStreamJP2(TStream& stream) {
    uint8_t b[12];
    IEPeekHeader(stream, b, sizeof b);
    TIEByteReader r(b, sizeof b);
    return r.U32BE() == kJp2SignatureLength && r.U32BE() == kJp2SignatureType && r.U32BE() == kJp2SignatureContent;
}

bool J2KTryStreamJ2K(TStream& stream) {
    uint8_t b[4];
    IEPeekHeader(stream, b, sizeof b);
    TIEByteReader r(b, sizeof b);
    return r.U16BE() == kJ2kMarkerSOC && r.U16BE() == kJ2kMarkerSIZ;
}

void J2KReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview) {
    TJ2kHeader h;
    if (!ReadJ2kHeader(stream, params, h)) {
        IEFailSignature(progress, stream.GetSize() - stream.GetPosition(), "JPEG 2000",
                        "neither a JP2 signature nor a code stream start");
        return;
    }
    if (!PlanJ2k(h, progress)) return;
    if (!IEOpenJpeg()) {
        progress.Fail(ieFailNoLibrary, "JPEG 2000: the OpenJPEG library (libopenjp2.so.7) is not installed");
        return;
    }
    const auto job = std::make_shared<TJ2kDecodeJob>();
    if (!CopyIntoJob(stream, h.Size, *job, progress, preview) || !OpenDecoder(*job, h, progress) ||
        !ReadMainHeader(*job, progress))
        return;
    // The area as the main header gives it, before the decode fills the image in.
    const opj_image_t& image = *job->Image;
    const int64_t width = int64_t(image.x1) - image.x0, height = int64_t(image.y1) - image.y0;
    if (!DecodeImage(job, progress, preview) || !RecordJ2k(image, width, height, params, progress) || preview) return;
    ConvertRows(image, params, bitmap, progress, DecodeThreads());
}

} // namespace corvane
