#include "formats/jpeg2000/iej2000.h"

#include "platform/openjpeg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/iebits1.h"
#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {
// The JP2 signature box: length 12, type "jP  ", content CR LF 0x87 LF.
constexpr uint32_t kJp2SignatureLength = 12;
constexpr uint32_t kJp2SignatureType = 0x6A502020;
constexpr uint32_t kJp2SignatureContent = 0x0D0A870A;
constexpr uint16_t kJ2kMarkerSOC = 0xFF4F;
constexpr uint16_t kJ2kMarkerSIZ = 0xFF51;

constexpr uint32_t kJp2CodeStreamBox = 0x6A703263;   // "jp2c"
constexpr int kJp2MaxBoxes = 256;
// SOC, then SIZ up to its component count.
constexpr int kJ2kSizFixedBytes = 42;
// A tile part is at least an SOT marker segment (12 bytes) and an SOD marker.
constexpr int64_t kJ2kMinTilePartBytes = 14;

constexpr OPJ_SIZE_T kJ2kStreamChunk = 1 << 16;
constexpr unsigned kJ2kMaxThreads = 4;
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
        // nearbyint in the default rounding mode rounds halves to even.
        for (int c = 0; c < 256; ++c) {
            const float i = float(c - 128);
            CrR[size_t(c)] = int(std::nearbyint(i * (2 - 2 * kr)));
            CbB[size_t(c)] = int(std::nearbyint(i * (2 - 2 * kb)));
            CrG[size_t(c)] = -int(std::nearbyint(i * kr * (2 - 2 * kr) / kg));
            CbG[size_t(c)] = -int(std::nearbyint(i * kb * (2 - 2 * kb) / kg));
        }
    }
};
const TYCbCrTables kYCbCr;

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

// The library's first error message, kept for the reason of a failed read (no allocation inside
// the library's callback).
struct TJ2kErrors {
    char First[160] = {};
};

void KeepFirstError(const char* msg, void* user) {
    auto* e = static_cast<TJ2kErrors*>(user);
    if (e->First[0] != '\0' || !msg) return;
    size_t n = 0;
    while (msg[n] && msg[n] != '\n' && n + 1 < sizeof e->First) {
        e->First[n] = msg[n];
        ++n;
    }
    e->First[n] = '\0';
}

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

bool CheckStreamSignature(TStream& stream) { return J2KTryStreamJP2(stream) || J2KTryStreamJ2K(stream); }

// Where the code stream begins in the data: at once for a bare code stream, in a JP2 file the
// content of its contiguous code stream box. nullopt when no such box is found.
std::optional<int64_t> CodeStreamOffset(TStream& stream, int64_t start, int64_t size, bool jp2) {
    if (!jp2) return 0;
    int64_t pos = 0;
    for (int i = 0; i < kJp2MaxBoxes && pos + 8 <= size; ++i) {
        stream.SetPosition(start + pos);
        uint8_t b[16];
        TIEByteReader r = IEReadHeader(stream, b, sizeof b);
        int64_t length = r.U32BE();
        const uint32_t type = r.U32BE();
        int64_t header = 8;
        if (length == 1) {   // a 64-bit length follows the type
            length = int64_t(std::min<uint64_t>((uint64_t(r.U32BE()) << 32) | r.U32BE(), uint64_t(INT64_MAX)));
            header = 16;
        } else if (length == 0) {   // the last box: to the end
            length = size - pos;
        }
        if (type == kJp2CodeStreamBox) return pos + header;
        if (length < header || length > size - pos) return std::nullopt;
        pos += length;
    }
    return std::nullopt;
}

// The image and tile grid of the SIZ marker segment, read before the library is given the
// stream: what a header claims is weighed against what the stream can hold.
struct TJ2kSiz {
    int64_t X1 = 0, Y1 = 0, X0 = 0, Y0 = 0, TileW = 0, TileH = 0, TileX0 = 0, TileY0 = 0;
    std::vector<std::pair<int, int>> Steps;   // per component, horizontal and vertical
};

std::optional<TJ2kSiz> ReadSiz(TStream& stream, int64_t at) {
    stream.SetPosition(at);
    uint8_t b[kJ2kSizFixedBytes];
    TIEByteReader r = IEReadHeader(stream, b, sizeof b);
    if (r.U16BE() != kJ2kMarkerSOC || r.U16BE() != kJ2kMarkerSIZ) return std::nullopt;
    r.Skip(4);   // Lsiz, Rsiz
    TJ2kSiz z;
    for (int64_t* f : {&z.X1, &z.Y1, &z.X0, &z.Y0, &z.TileW, &z.TileH, &z.TileX0, &z.TileY0}) *f = r.U32BE();
    const int comps = r.U16BE();
    std::vector<uint8_t> c(size_t(comps) * 3);
    IEReadPadded(stream, c.data(), int64_t(c.size()));
    for (int i = 0; i < comps; ++i) z.Steps.emplace_back(c[size_t(i) * 3 + 1], c[size_t(i) * 3 + 2]);
    return z;
}

// The bytes of the decoded components (32 bits a sample) and of the image (3 bytes a pixel), when
// the grid is sound and the stream can hold a tile part (at least an SOT and an SOD marker) for
// every tile; nullopt otherwise.
std::optional<int64_t> DecodedBytes(const TJ2kSiz& z, int64_t codeStreamBytes) {
    const int64_t w = z.X1 - z.X0, h = z.Y1 - z.Y0;
    if (w <= 0 || h <= 0 || w > kIEMaxDimension || h > kIEMaxDimension || z.Steps.empty() || z.TileW <= 0 ||
        z.TileH <= 0 || z.TileX0 > z.X0 || z.TileY0 > z.Y0)
        return std::nullopt;
    const int64_t tiles = ((z.X1 - z.TileX0 + z.TileW - 1) / z.TileW) * ((z.Y1 - z.TileY0 + z.TileH - 1) / z.TileH);
    if (tiles > std::max<int64_t>(1, codeStreamBytes / kJ2kMinTilePartBytes)) return std::nullopt;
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

} // namespace

bool J2KTryStreamJP2(TStream& stream) {
    uint8_t b[12];
    IEPeekHeader(stream, b, sizeof b);
    TIEByteReader r(b, sizeof b);
    return r.U32BE() == kJp2SignatureLength && r.U32BE() == kJp2SignatureType &&
           r.U32BE() == kJp2SignatureContent;
}

bool J2KTryStreamJ2K(TStream& stream) {
    uint8_t b[4];
    IEPeekHeader(stream, b, sizeof b);
    TIEByteReader r(b, sizeof b);
    return r.U16BE() == kJ2kMarkerSOC && r.U16BE() == kJ2kMarkerSIZ;
}

namespace {

// ---- plan: the header's sizes, checked before the library allocates anything for them

bool PlanJ2k(TStream& stream, const TJ2kSource& source, bool jp2, TProgressRec& progress) {
    const auto csOffset = CodeStreamOffset(stream, source.Start, source.Size, jp2);
    const auto siz = csOffset ? ReadSiz(stream, source.Start + *csOffset) : std::nullopt;
    const auto decodedBytes = siz ? DecodedBytes(*siz, source.Size - *csOffset) : std::nullopt;
    const auto growth = IECheckedMul(source.Size, kJ2kMaxGrowth);
    stream.SetPosition(source.Start);
    if (!csOffset) {
        progress.Fail(ieFailCorrupt, "JPEG 2000: no code stream box is found in the boxes of the file");
        return false;
    }
    if (!siz) {
        progress.Fail(ieFailCorrupt, "JPEG 2000: the code stream does not begin with the SOC and SIZ markers");
        return false;
    }
    if (!decodedBytes) {
        progress.Fail(ieFailCorrupt, "JPEG 2000: the image and tile grid of the SIZ marker is not sound, or has "
                                     "more tiles than the stream can hold");
        return false;
    }
    const int64_t need = decodedBytes.value_or(0);
    if (need > std::max(growth ? *growth : INT64_MAX, kJ2kMinBudget)) {
        progress.Fail(ieFailCorrupt, "JPEG 2000: the components need " + std::to_string(need) + " bytes, more than the " +
                                         std::to_string(source.Size) + " bytes of the stream can give");
        return false;
    }
    if (gIEMaxImageBytes > 0 && need > gIEMaxImageBytes) {
        progress.Fail(ieFailTooLarge,
                      "JPEG 2000: the components need " + std::to_string(need) + " bytes, more than an image may take");
        return false;
    }
    return true;
}

// ---- header and decode through the library

using TJ2kImage = std::unique_ptr<opj_image_t, TImageFree>;

// The decoded image with the size its main header gave.
struct TJ2kDecoded {
    TJ2kImage Image;
    int64_t Width = 0, Height = 0;
};

void FailLibrary(TProgressRec& progress, const std::string& what, const TJ2kErrors& errors) {
    progress.Fail(ieFailCorrupt, "JPEG 2000: " + what +
                                     (errors.First[0] ? std::string(": ") + errors.First : std::string()));
}

// The library's decoder over the stream, the whole image decoded; no image (and the reason) when
// the library fails.
TJ2kDecoded DecodeWithLibrary(TJ2kSource& source, bool jp2, TProgressRec& progress) {
    if (!IEOpenJpeg()) {
        progress.Fail(ieFailUnsupported, "JPEG 2000: the OpenJPEG library could not be loaded");
        return {};
    }
    TJ2kErrors errors;
    std::unique_ptr<opj_codec_t, TCodecFree> codec(OJ().opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) {
        FailLibrary(progress, "OpenJPEG could not make a decoder", errors);
        return {};
    }
    OJ().opj_set_info_handler(codec.get(), Quiet, nullptr);
    OJ().opj_set_warning_handler(codec.get(), Quiet, nullptr);
    OJ().opj_set_error_handler(codec.get(), KeepFirstError, &errors);
    opj_dparameters_t dparams;
    OJ().opj_set_default_decoder_parameters(&dparams);
    if (!OJ().opj_setup_decoder(codec.get(), &dparams)) {
        FailLibrary(progress, "OpenJPEG could not set up the decoder", errors);
        return {};
    }
    if (OJ().opj_has_thread_support())
        OJ().opj_codec_set_threads(codec.get(), int(std::clamp(std::thread::hardware_concurrency(), 1u, kJ2kMaxThreads)));

    std::unique_ptr<opj_stream_t, TStreamFree> in(OJ().opj_stream_create(kJ2kStreamChunk, OPJ_TRUE));
    if (!in) {
        FailLibrary(progress, "OpenJPEG could not make a stream", errors);
        return {};
    }
    OJ().opj_stream_set_user_data(in.get(), &source, nullptr);
    OJ().opj_stream_set_user_data_length(in.get(), static_cast<OPJ_UINT64>(source.Size));
    OJ().opj_stream_set_read_function(in.get(), SourceRead);
    OJ().opj_stream_set_skip_function(in.get(), SourceSkip);
    OJ().opj_stream_set_seek_function(in.get(), SourceSeek);

    opj_image_t* rawImage = nullptr;
    const bool header = OJ().opj_read_header(in.get(), codec.get(), &rawImage);
    TJ2kImage image(rawImage);
    if (!header || !image || image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0) {
        FailLibrary(progress, "OpenJPEG could not read the main header", errors);
        return {};
    }
    const int64_t width = int64_t(image->x1) - image->x0, height = int64_t(image->y1) - image->y0;
    if (!OJ().opj_decode(codec.get(), in.get(), image.get()) || !OJ().opj_end_decompress(codec.get(), in.get())) {
        FailLibrary(progress, "OpenJPEG could not decode the code stream", errors);
        return {};
    }
    return {std::move(image), width, height};
}

// The colour the decoded components make and the record's fields; false (and the reason) when
// the components are not decoded into a picture.
bool RecordJ2k(const TJ2kDecoded& decoded, TIOParamsVals& params, TProgressRec& progress, TJ2kColor& color) {
    const opj_image_t& image = *decoded.Image;
    color = ColorOf(image);
    const int used = color == TJ2kColor::kGray ? 1 : 3;
    if (color == TJ2kColor::kNone || image.numcomps < OPJ_UINT32(used)) {
        progress.NotDecoded("JPEG 2000: colour space " + std::to_string(int(image.color_space)) + " with " +
                            std::to_string(image.numcomps) + " components is not decoded");
        return false;
    }
    // The colour space the file was read in, as the file-type text names it.
    params.J2000_ColorSpace = color == TJ2kColor::kGray    ? ioJ2000_GRAYLEV
                              : color == TJ2kColor::kYCbCr ? ioJ2000_YCbCr
                                                           : ioJ2000_RGB;
    for (int c = 0; c < used; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        if (!comp.data || comp.dx == 0 || comp.dy == 0) {
            progress.Fail(ieFailCorrupt, "JPEG 2000: component " + std::to_string(c) + " was decoded without samples");
            return false;
        }
    }
    params.BitsPerSample = static_cast<int>(image.comps[0].prec);
    params.SamplesPerPixel = used;
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    params.FreeColorMap();
    params.Width = static_cast<int>(decoded.Width);
    params.Height = static_cast<int>(decoded.Height);
    return true;
}

// ---- the rows: the components' samples to 1-bit, gray or blue, green, red pixels

void ConvertJ2kRow(const std::vector<TJ2kPlane>& planes, TJ2kColor color, bool oneBit, int y, int w, int rowLen,
                   uint8_t* dst) {
    const OPJ_INT32* r0 = planes[0].Row(y);
    if (oneBit) {
        std::memset(dst, 0, static_cast<size_t>(rowLen));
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
    for (int x = 0; x < w; ++x, dst += 3) {
        const int yv = planes[0].Sample(r0, x);
        const uint8_t cb = planes[1].Sample(r1, x), cr = planes[2].Sample(r2, x);
        dst[0] = Clamp255(yv + kYCbCr.CbB[cb]);
        dst[1] = Clamp255(yv + kYCbCr.CbG[cb] + kYCbCr.CrG[cr]);
        dst[2] = Clamp255(yv + kYCbCr.CrR[cr]);
    }
}

void DecodeJ2kRows(const TJ2kDecoded& decoded, TJ2kColor color, TIEBitmap& bitmap, const TIOParamsVals& params,
                   TProgressRec& progress) {
    const opj_image_t& image = *decoded.Image;
    const int64_t width = decoded.Width, height = decoded.Height;
    const int used = color == TJ2kColor::kGray ? 1 : 3;
    const bool oneBit = params.BitsPerSample == 1 && used == 1;
    if (!IEAllocateImage(bitmap, width, height, oneBit ? ie1g : ie24RGB, progress, "JPEG 2000")) return;
    progress.PerUnit = 100.0 / static_cast<double>(height);
    const int w = static_cast<int>(width);
    std::vector<TJ2kPlane> planes;
    planes.reserve(size_t(used));
    for (int c = 0; c < used; ++c) planes.emplace_back(image.comps[c], image, w);
    for (int y = 0; y < height; ++y) {
        ConvertJ2kRow(planes, color, oneBit, y, w, bitmap.GetRowLen(), bitmap.GetScanLine(y));
        if (progress.Step(y)) return;
    }
}

} // namespace

void J2KReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                   bool preview) {
    if (!CheckStreamSignature(stream)) {
        uint8_t b[1];
        IEFailSignature(progress, IEPeekHeader(stream, b, 1), "JPEG 2000",
                        "the file begins with neither the JP2 signature box nor the SOC and SIZ markers");
        return;
    }
    const bool jp2 = J2KTryStreamJP2(stream);
    TJ2kSource source{&stream, stream.GetPosition(), 0};
    source.Size = std::max<int64_t>(0, stream.GetSize() - source.Start);
    if (!PlanJ2k(stream, source, jp2, progress)) return;
    const TJ2kDecoded decoded = DecodeWithLibrary(source, jp2, progress);
    if (!decoded.Image) return;
    TJ2kColor color = TJ2kColor::kNone;
    if (!RecordJ2k(decoded, params, progress, color)) return;
    if (preview) return;
    DecodeJ2kRows(decoded, color, bitmap, params, progress);
}

} // namespace corvane
