#include "formats/png/pngfilt.h"
#include "formats/png/pngmeta.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
enum : int { kPngGray = 0, kPngRGB = 2, kPngPalette = 3, kPngGrayAlpha = 4, kPngRGBAlpha = 6 };
constexpr int kPngMaxPalette = 256;
// Deflate gives at most about 1032 bytes for one byte of data: rows that need more than the
// stream could ever inflate to are refused before anything is allocated for them.
constexpr int64_t kPngMaxInflateRatio = 1032;
// Ancillary chunks nothing here reads. libpng would inflate or store them (a text may claim any
// size): they are skipped unread. A bound on any chunk libpng still keeps.
constexpr png_byte kPngIgnoredChunks[] = "zTXt\0tEXt\0sPLT\0eXIf\0hIST\0";
constexpr int kPngIgnoredChunkCount = 5;
// The profile and the XMP text come raw to PngMetadataChunk and are inflated here with a cap,
// not by libpng (whose colour handling would also change the pixels an iCCP stands beside).
constexpr png_byte kPngMetadataChunks[] = "iCCP\0iTXt\0";
constexpr int kPngMetadataChunkCount = 2;
constexpr png_alloc_size_t kPngMaxChunkBytes = png_alloc_size_t(8) << 20;
constexpr png_uint_32 kPngMaxCachedChunks = 1000;

// What one read shares with libpng's callbacks and what the guarded steps hand each other.
// Plain data only: libpng leaves the steps by its long jump, which runs no destructors.
struct TPngRead {
    TStream* Stream = nullptr;
    TProgressRec* Progress = nullptr;
    bool Failed = false;
    bool AnyByte = false;       // the stream gave at least one byte
    std::exception_ptr Pending; // a platform failure inside a callback, raised again afterwards

    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, ColorType = 0, Interlace = 0;
    bool HasBackground = false;
    png_color_16 Background{};
    int Passes = 1;
    int Channels = 0;
    size_t RowBytes = 0;
    // A 1-bit palette of two colours other than black and white is expanded to true colour; a
    // (white, black) palette keeps the bits, inverted.
    bool ExpandOneBit = false;
    bool InvertOneBit = false;
    png_uint_32 PpmX = 0, PpmY = 0;
    TRGB Palette[kPngMaxPalette] = {};
    int PaletteCount = 0;
    TPngMetadata Metadata;
};

// The reason in libpng's words. Called inside the library: nothing may leave it by an exception,
// and nothing of it outlives the call (the long jump that follows runs no destructors).
void FailFromLibpng(TPngRead& r, png_const_charp msg) noexcept {
    try {
        const std::string text = msg ? msg : "";
        if (!r.AnyByte)
            r.Progress->Fail(ieFailEmpty, "PNG: the file is empty");
        else if (text.rfind("Not a PNG file", 0) == 0 || text.rfind("PNG file corrupted", 0) == 0)
            r.Progress->Fail(ieFailNotFormat, "PNG: " + text);
        else
            r.Progress->Fail(ieFailCorrupt, "PNG: " + text);
    } catch (...) {
        r.Progress->Abort();
    }
}

void PngError(png_structp png, png_const_charp msg) {
    auto* r = static_cast<TPngRead*>(LibPng().png_get_error_ptr(png));
    r->Failed = true;
    FailFromLibpng(*r, msg);
    LibPng().png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

int PngMetadataChunk(png_structp png, png_unknown_chunkp chunk) {
    auto* r = static_cast<TPngRead*>(LibPng().png_get_user_chunk_ptr(png));
    try {
        PNGKeepMetadataChunk(reinterpret_cast<const char*>(chunk->name), chunk->data, chunk->size, r->Metadata);
    } catch (...) {
        r->Pending = std::current_exception();
    }
    return 1;
}

void PngReadData(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<TPngRead*>(LibPng().png_get_io_ptr(png));
    int64_t got = 0;
    try {
        got = IEReadPadded(*r->Stream, data, static_cast<int64_t>(length));
    } catch (...) {
        r->Pending = std::current_exception();
    }
    if (r->Pending) LibPng().png_error(png, "stream failure");
    if (got > 0) r->AnyByte = true;
    if (got < static_cast<int64_t>(length)) {
        r->Progress->MarkTruncated();
        LibPng().png_error(png, "the file ends early");
    }
}

// Destroys the read and info structures on every way out.
struct TPngStructs {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~TPngStructs() {
        if (Png) LibPng().png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    }
};

// The guarded steps: each one sets libpng's jump target and returns false when libpng left
// through it.

bool ReadHead(png_structp png, png_infop info, TPngRead& r) {
    if (setjmp(CORVANE_PNG_JMPBUF(png))) return false;
    LibPng().png_read_info(png, info);
    int compression, filter;
    LibPng().png_get_IHDR(png, info, &r.Width, &r.Height, &r.Depth, &r.ColorType, &r.Interlace, &compression, &filter);
    png_color_16p bk = nullptr;
    if (LibPng().png_get_bKGD(png, info, &bk) && bk) {
        r.HasBackground = true;
        r.Background = *bk;
    }
    return true;
}

// The background as 8-bit components. libpng gives it in the file's sample depth: 16-bit values
// keep their high byte, gray of fewer than 8 bits is scaled up, a palette entry is taken as is.
TRGB BackgroundTo8(const TPngRead& r) {
    const png_color_16& b = r.Background;
    if (r.ColorType == kPngGray || r.ColorType == kPngGrayAlpha) {
        uint8_t g;
        if (r.Depth == 16)
            g = static_cast<uint8_t>(b.gray >> 8);
        else if (r.Depth == 8)
            g = static_cast<uint8_t>(b.gray);
        else
            g = static_cast<uint8_t>((b.gray & ((1 << r.Depth) - 1)) * 255 / ((1 << r.Depth) - 1));
        return CreateRGB(g, g, g);
    }
    if (r.Depth == 16) return CreateRGB(uint8_t(b.red >> 8), uint8_t(b.green >> 8), uint8_t(b.blue >> 8));
    return CreateRGB(uint8_t(b.red), uint8_t(b.green), uint8_t(b.blue));
}

bool SetTransformations(png_structp png, png_infop info, TPngRead& r, bool noMask, TRGB recordBackground) {
    if (setjmp(CORVANE_PNG_JMPBUF(png))) return false;
    const int c = r.ColorType, d = r.Depth;
    if (noMask) {
        if (r.HasBackground) {
            LibPng().png_set_background(png, &r.Background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
        } else {
            // The record's colour in the samples the composition works on: 16 bits before the
            // reduction, 8 bits otherwise.
            const int shift = d == 16 ? 8 : 0;
            png_color_16 bg{};
            bg.red = static_cast<png_uint_16>(recordBackground.r << shift);
            bg.green = static_cast<png_uint_16>(recordBackground.g << shift);
            bg.blue = static_cast<png_uint_16>(recordBackground.b << shift);
            bg.gray = bg.green;
            LibPng().png_set_background(png, &bg, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        }
    }
    png_colorp plte = nullptr;
    int count = 0;
    if (c == kPngPalette && LibPng().png_get_PLTE(png, info, &plte, &count) && plte) {
        r.PaletteCount = std::clamp(count, 0, kPngMaxPalette);
        for (int i = 0; i < r.PaletteCount; ++i) r.Palette[i] = CreateRGB(plte[i].red, plte[i].green, plte[i].blue);
    }
    // The image shows a 1-bit pixel's bit 1 as white.
    if (c == kPngPalette && d == 1 && r.PaletteCount >= 1) {
        constexpr TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
        const bool two = r.PaletteCount >= 2;
        const bool plain = two && r.Palette[0] == kBlack && r.Palette[1] == kWhite;
        r.InvertOneBit = two && r.Palette[0] == kWhite && r.Palette[1] == kBlack;
        r.ExpandOneBit = !plain && !r.InvertOneBit;
    }
    const bool expanded = d > 1 || r.ExpandOneBit;
    if ((c == kPngPalette && expanded && d <= 8) || (c == kPngGray && d > 1 && d < 8)) LibPng().png_set_expand(png);
    if (d == 16) LibPng().png_set_strip_16(png);
    if (d > 1 && d < 8) LibPng().png_set_packing(png);
    if ((c == kPngGray || c == kPngGrayAlpha) && d > 1) LibPng().png_set_gray_to_rgb(png);
    if (expanded) LibPng().png_set_bgr(png);
    r.Passes = LibPng().png_set_interlace_handling(png);
    LibPng().png_read_update_info(png, info);
    r.PpmX = LibPng().png_get_x_pixels_per_meter(png, info);
    r.PpmY = LibPng().png_get_y_pixels_per_meter(png, info);
    r.Channels = LibPng().png_get_channels(png, info);
    r.RowBytes = LibPng().png_get_rowbytes(png, info);
    return true;
}

// Colour and alpha of a row of four channels.
void SplitRow(const uint8_t* row, int width, uint8_t* bgr, uint8_t* alpha) {
    IEBGRXToBGR(row, width, bgr);
    if (alpha)
        for (int x = 0; x < width; ++x) alpha[x] = row[x * 4 + 3];
}

// A row of four channels put back together from the image and the mask (opaque without one).
void JoinRow(const uint8_t* bgr, const uint8_t* alpha, int width, uint8_t* row) {
    for (int x = 0; x < width; ++x, bgr += 3, row += 4) {
        row[0] = bgr[0];
        row[1] = bgr[1];
        row[2] = bgr[2];
        row[3] = alpha ? alpha[x] : 255;
    }
}

// The rows of every pass. Four channels go through buf, one row of RowBytes, split into the
// image and the mask as it is read. A pass of an interlaced file adds its pixels to the row libpng
// is given: for four channels that row is first joined again from what the earlier passes left in
// the image and the mask, so no pass needs storage beyond the picture and one row.
bool ReadRows(png_structp png, TPngRead& r, TIEBitmap& bitmap, TIEMask* mask, uint8_t* buf, bool rejoin) {
    if (setjmp(CORVANE_PNG_JMPBUF(png))) return false;
    TProgressRec& progress = *r.Progress;
    const int height = static_cast<int>(r.Height);
    const int width = static_cast<int>(r.Width);
    int64_t done = 0;
    for (int pass = 0; pass < r.Passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            if (buf && rejoin && !PNG_ROW_IN_INTERLACE_PASS(y, pass)) {
                LibPng().png_read_row(png, buf, nullptr); // a row without pixels in this pass: left as it is
            } else if (buf) {
                uint8_t* alpha = mask ? mask->GetScanLine(y) : nullptr;
                if (rejoin && pass > 0) JoinRow(bitmap.GetScanLine(y), alpha, width, buf);
                LibPng().png_read_row(png, buf, nullptr);
                SplitRow(buf, width, bitmap.GetScanLine(y), alpha);
            } else {
                LibPng().png_read_row(png, bitmap.GetScanLine(y), nullptr);
            }
            progress.Done = static_cast<int>(++done);
            if (progress.Step(done)) return true;
        }
    }
    return true;
}

// The bits of a (white, black) palette turned into the image's sense, bit 1 white.
void InvertRows(TIEBitmap& bitmap) {
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* row = bitmap.GetScanLine(y);
        for (int i = 0; i < bitmap.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
}

bool ReadEnd(png_structp png, png_infop info) {
    if (setjmp(CORVANE_PNG_JMPBUF(png))) return false;
    LibPng().png_read_end(png, info);
    return true;
}

// Samples of a pixel by colour type (0 for a type PNG does not define).
int SamplesOf(int colorType) {
    static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    return colorType >= 0 && colorType <= 6 ? kSamples[colorType] : 0;
}

// The rows as stored (a filter byte each) must fit what the rest of the stream could inflate to,
// and the size what the image can address.
bool CheckPlausible(TStream& stream, const TPngRead& r, TProgressRec& progress) {
    if (r.Width > kIEMaxDimension || r.Height > kIEMaxDimension) {
        progress.Fail(ieFailTooLarge, "PNG: an image of " + IESizeText(r.Width, r.Height) + " cannot be held");
        return false;
    }
    const auto rowLen = IECheckedRowLen(r.Width, r.Depth, SamplesOf(r.ColorType));
    const auto packed = rowLen ? IECheckedArea(*rowLen + 1, r.Height) : std::nullopt;
    const int64_t remaining = std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
    const auto reach = IECheckedMul(remaining, kPngMaxInflateRatio);
    if (packed && reach && *packed <= std::max(*reach, kIETruncatedMinBytes)) return true;
    progress.Fail(ieFailCorrupt,
                  "PNG: the rows of " + IESizeText(r.Width, r.Height) + " are more than the " +
                      std::to_string(remaining) + " bytes left could inflate to");
    return false;
}

// ---- header: the read set up, the header chunks and the transformations

bool ReadPngHeader(TStream& stream, TIOParamsVals& params, TProgressRec& progress, std::unique_ptr<TIEMask>& mask,
                   bool noMask, TPngRead& r, TPngStructs& s) {
    s.Png = LibPng().png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, PngError, PngWarning);
    s.Info = s.Png ? LibPng().png_create_info_struct(s.Png) : nullptr;
    if (!s.Png || !s.Info) {
        progress.Fail(ieFailUnsupported, "PNG: libpng could not set up a read");
        return false;
    }
    LibPng().png_set_read_fn(s.Png, &r, PngReadData);
    LibPng().png_set_keep_unknown_chunks(s.Png, PNG_HANDLE_CHUNK_NEVER, kPngIgnoredChunks, kPngIgnoredChunkCount);
    LibPng().png_set_keep_unknown_chunks(s.Png, PNG_HANDLE_CHUNK_ALWAYS, kPngMetadataChunks, kPngMetadataChunkCount);
    LibPng().png_set_read_user_chunk_fn(s.Png, &r, PngMetadataChunk);
    LibPng().png_set_chunk_malloc_max(s.Png, kPngMaxChunkBytes);
    LibPng().png_set_chunk_cache_max(s.Png, kPngMaxCachedChunks);
    if (!ReadHead(s.Png, s.Info, r)) return false;

    if (noMask && r.HasBackground) params.PNG_Background = BackgroundTo8(r);
    if (!SetTransformations(s.Png, s.Info, r, noMask, params.PNG_Background)) return false;
    if (!noMask) {
        // Only a picture with alpha has mask pixels: an opaque one leaves the mask empty, and
        // costs no plane beside the image.
        if (!mask) mask = std::make_unique<TIEMask>();
        mask->FreeBits();
        if (r.Channels == 4) {
            // The mask has the image's size: the same bound as the rows, before it is allocated.
            if (!CheckPlausible(stream, r, progress)) return false;
            IEPrepareMask(mask, static_cast<int>(r.Width), static_cast<int>(r.Height));
        }
    }
    return true;
}

void RecordPng(TIOParamsVals& params, const TPngRead& r) {
    params.Width = static_cast<int>(r.Width);
    params.Height = static_cast<int>(r.Height);
    params.BitsPerSample = r.Depth;
    params.SamplesPerPixel = SamplesOf(r.ColorType);
    params.DpiX = IEDpiFromPpm(r.PpmX, gSystemDPIX);
    params.DpiY = IEDpiFromPpm(r.PpmY, gSystemDPIY);
    params.FreeColorMap();
    if (r.PaletteCount > 0) params.SetColorMap(r.Palette, r.PaletteCount);
    params.PNG_Interlaced = r.Interlace != PNG_INTERLACE_NONE;
}

// ---- decode: the image allocated, the rows of every pass, the chunks after them

void DecodePng(TIEBitmap& bitmap, TProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool noMask, TPngRead& r,
               TPngStructs& s) {
    const int width = static_cast<int>(r.Width), height = static_cast<int>(r.Height);
    if (!IEAllocateImage(bitmap, width, height, r.Depth == 1 && !r.ExpandOneBit ? ie1g : ie24RGB, progress, "PNG"))
        return;
    progress.PerUnit = 100.0 / (static_cast<double>(height) * r.Passes);
    progress.Done = 0;

    std::vector<uint8_t> rows;
    TIEMask* alpha = nullptr;
    const bool viaBuffer = r.Channels == 4;
    if (viaBuffer) {
        rows.assign(r.RowBytes, 0);
        if (!noMask) {
            alpha = mask.get();
            alpha->SetFull(false);
        }
    } else if (r.RowBytes > static_cast<size_t>(bitmap.GetRowLen())) {
        // A layout none of the transformations above gives: nothing is read out of bounds.
        progress.NotDecoded("PNG: colour type " + std::to_string(r.ColorType) + " of " + std::to_string(r.Depth) +
                            " bits in " + std::to_string(r.Channels) + " channels is not decoded");
        return;
    }
    const bool read = ReadRows(s.Png, r, bitmap, alpha, viaBuffer ? rows.data() : nullptr, r.Passes > 1);
    if (r.InvertOneBit) InvertRows(bitmap);
    if (read && !progress.Aborted()) ReadEnd(s.Png, s.Info);
}

void ReadPng(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
             std::unique_ptr<TIEMask>& mask, bool noMask, TPngRead& r, TPngStructs& s) {
    if (!ReadPngHeader(stream, params, progress, mask, noMask, r, s)) return;
    RecordPng(params, r);
    PNGReadGammaChromaticities(s.Png, s.Info, params);
    if (preview) return;
    if (!CheckPlausible(stream, r, progress)) return;
    DecodePng(bitmap, progress, mask, noMask, r, s);
}

} // namespace

bool IsPNGStream(TStream& stream) {
    uint8_t head[sizeof kPngSignature];
    return IEPeekHeader(stream, head, sizeof head) == sizeof head && std::memcmp(head, kPngSignature, sizeof head) == 0;
}

void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
                   std::unique_ptr<TIEMask>& mask, bool noMask) {
    if (!IELibPng()) {
        progress.Fail(ieFailNoLibrary, std::string("PNG: the library libpng (") + kIELibPngName + ") is not installed");
        return;
    }
    TPngRead r;
    r.Stream = &stream;
    r.Progress = &progress;
    {
        TPngStructs s;
        ReadPng(stream, bitmap, params, progress, preview, mask, noMask, r, s);
    }
    if (r.Pending) std::rethrow_exception(r.Pending);
    PNGApplyMetadata(r.Metadata, params);
}

} // namespace corvane
