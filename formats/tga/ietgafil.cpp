#include "formats/tga/ietgafil.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {
constexpr int kTgaHeaderSize = 18;
constexpr int kTgaImageTypeOffset = 2;
constexpr int kTgaPixelDepthOffset = 16;

constexpr int kTgaFooterSize = 26;
constexpr char kTgaFooterSignature[] = "TRUEVISION-XFILE.";
constexpr int kTgaFooterSignatureOffset = 8;
constexpr int kTgaFooterSignatureSize = 18;
constexpr int kTgaExtensionSize = 495;
constexpr int kTgaExtAuthor = 2;
constexpr int kTgaExtText = 41;
constexpr int kTgaExtDate = 367;
constexpr int kTgaExtJobName = 379;
constexpr int kTgaExtKeyColor = 471;
constexpr int kTgaExtAspect = 474;
constexpr int kTgaExtGamma = 478;

constexpr uint8_t kTgaDescAlpha = 0x08;
constexpr uint8_t kTgaDescRightToLeft = 0x10;
constexpr uint8_t kTgaDescTopDown = 0x20;
constexpr uint8_t kTgaRunPacket = 0x80;
constexpr uint8_t kTgaPacketCount = 0x7F;
// A packet of two bytes (header and an 8-bit pixel) gives at most 128 pixels.
constexpr int64_t kTgaRleMaxGrowth = 64;

bool IsTgaImageType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool IsTgaPixelDepth(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }
bool IsGrayType(uint8_t t) { return t == 3 || t == 11; }
bool IsRleType(uint8_t t) { return t >= 9; }

// "P2".."P6" followed by a blank, a comment or a line end opens a portable-pixmap header, whose
// bytes can pass for a Targa header.
bool LooksLikePortablePixmap(const uint8_t* h) {
    return h[0] == 'P' && h[1] >= '2' && h[1] <= '6' && (h[2] == ' ' || h[2] == '#' || h[2] == '\n');
}

struct TTgaHeader {
    uint8_t IdLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    int MapFirst = 0;
    int MapLength = 0;
    int MapEntryBits = 0;
    int XPos = 0;
    int YPos = 0;
    int Width = 0;
    int Height = 0;
    int Depth = 0;
    uint8_t Descriptor = 0;
};

TTgaHeader ParseHeader(TIEByteReader r) {
    TTgaHeader h;
    h.IdLength = r.U8();
    h.ColorMapType = r.U8();
    h.ImageType = r.U8();
    h.MapFirst = r.U16LE();
    h.MapLength = r.U16LE();
    h.MapEntryBits = r.U8();
    h.XPos = r.U16LE();
    h.YPos = r.U16LE();
    h.Width = r.U16LE();
    h.Height = r.U16LE();
    h.Depth = r.U8();
    h.Descriptor = r.U8();
    return h;
}

std::string TextField(const uint8_t* p, int n) {
    const void* nul = std::memchr(p, 0, static_cast<size_t>(n));
    return std::string(reinterpret_cast<const char*>(p),
                       nul ? static_cast<const uint8_t*>(nul) - p : static_cast<ptrdiff_t>(n));
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The author, date, job name, key colour, aspect ratio and gamma of the TGA 2.0 extension area.
void ReadExtensionArea(const uint8_t* a, TIOParamsVals& params) {
    TIEByteReader r(a, kTgaExtensionSize);
    params.TGA_Author = TextField(a + kTgaExtAuthor, kTgaExtText);
    r.Seek(kTgaExtDate);
    const int month = r.U16LE(), day = r.U16LE(), year = r.U16LE();
    const int hour = r.U16LE(), minute = r.U16LE(), second = r.U16LE();
    if (month >= 1 && month <= 12 && year >= 1 && year <= 2499 && day >= 1 && day <= DaysInMonth(year, month) &&
        hour < 24 && minute < 60 && second < 60)
        params.TGA_Date = EncodeDate(year, month, day) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    params.TGA_ImageName = TextField(a + kTgaExtJobName, kTgaExtText);
    params.TGA_Background = CreateRGB(a[kTgaExtKeyColor], a[kTgaExtKeyColor + 1], a[kTgaExtKeyColor + 2]);
    r.Seek(kTgaExtAspect);
    const int aspectNum = r.U16LE(), aspectDen = r.U16LE();
    r.Seek(kTgaExtGamma);
    const int gammaNum = r.U16LE(), gammaDen = r.U16LE();
    if (aspectNum != 0 && aspectDen != 0) params.TGA_AspectRatio = double(aspectNum) / aspectDen;
    if (gammaNum != 0 && gammaDen != 0) params.TGA_Gamma = double(gammaNum) / gammaDen;
}

// The footer names the extension area; an offset of 0 says there is none.
void ReadFooter(TStream& stream, int64_t start, int64_t size, TIOParamsVals& params) {
    if (size < kTgaHeaderSize + kTgaFooterSize) return;
    uint8_t footer[kTgaFooterSize];
    stream.SetPosition(start + size - kTgaFooterSize);
    TIEByteReader f = IEReadHeader(stream, footer, kTgaFooterSize);
    const uint32_t extOffset = f.U32LE();
    if (TextField(footer + kTgaFooterSignatureOffset, kTgaFooterSignatureSize) != kTgaFooterSignature) return;
    if (extOffset == 0 || int64_t(extOffset) + kTgaExtensionSize > size) return;
    uint8_t area[kTgaExtensionSize];
    stream.SetPosition(start + extOffset);
    IEReadHeader(stream, area, kTgaExtensionSize);
    ReadExtensionArea(area, params);
}

// The 3-3-2 colour ramp of colour-mapped images without a map.
void DefaultPalette(TRGB* pal) {
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b)
                pal[r * 32 + g * 4 + b] =
                    CreateRGB(uint8_t((r + 1) * 32 - 4), uint8_t((g + 1) * 32 - 4), uint8_t((b + 1) * 64 - 4));
}

// Reads the colour map into pal at the indices first..first + length - 1; those above 255 are
// passed over. An entry size the format does not know reads nothing.
void ReadColorMap(TStream& stream, const TTgaHeader& h, TRGB* pal) {
    const int entryBytes = h.MapEntryBits == 15 || h.MapEntryBits == 16 ? 2
        : h.MapEntryBits == 24                                          ? 3
        : h.MapEntryBits == 32                                          ? 4
                                                                        : 0;
    if (entryBytes == 0) return;
    const int kept = std::clamp(256 - h.MapFirst, 0, h.MapLength);
    TRGB* const dst = pal + std::min(h.MapFirst, 255);
    if (entryBytes == 2) {
        uint8_t raw[256 * 2], bgr[256 * 3];
        IEReadPadded(stream, raw, int64_t(kept) * 2);
        IERGB555ToBGR(raw, kept, false, bgr);
        IEDecodeColorTable(bgr, kept, 3, ieOrderBGR, dst);
    } else {
        IEReadColorTable(stream, kept, entryBytes, ieOrderBGR, dst);
    }
    stream.Seek(int64_t(h.MapLength - kept) * entryBytes, TSeekOrigin::soCurrent);
}

void SetSampleFields(TIOParamsVals& params, const TTgaHeader& h) {
    switch (h.Depth) {
    case 1: IESetSampleFields(params, 1, 1); break;
    case 8: IESetSampleFields(params, 8, 1); break;
    case 16:
        // Gray with alpha, else 5-5-5 colour.
        params.BitsPerSample = IsGrayType(h.ImageType) ? 8 : 5;
        params.SamplesPerPixel = IsGrayType(h.ImageType) ? 2 : 3;
        break;
    case 24: IESetSampleFields(params, 8, 3); break;
    case 32: IESetSampleFields(params, 8, 4); break;
    default: break;
    }
}

// The run-length packets of the pixel data, in pixels of pixelBytes bytes. A packet that reaches
// past the end of a row goes on in the next one, as writers before TGA 2.0 stored them.
class TTgaRleDecoder {
public:
    TTgaRleDecoder(const uint8_t* data, int64_t size, int pixelBytes)
        : fData(data), fSize(size), fPixelBytes(pixelBytes) {}

    // Fills one row; the pixels the data lack are zero.
    void Decode(uint8_t* row, int64_t width) {
        TIERowCursor out(row, width, fPixelBytes);
        while (!out.Full()) {
            if (fRunLeft > 0) {
                fRunLeft -= out.Fill(fValue, fRunLeft);
                continue;
            }
            if (fRawLeft > 0) {
                const int64_t n = std::min(fRawLeft, out.Remaining());
                const int64_t have = std::min(n, (fSize - fPos) / fPixelBytes);
                out.Copy(fData + fPos, have);
                fPos += have * fPixelBytes;
                fRawLeft -= have;
                if (have < n) break;
                continue;
            }
            if (fPos >= fSize) break;
            const uint8_t h = fData[fPos++];
            const int64_t count = (h & kTgaPacketCount) + 1;
            if (h & kTgaRunPacket) {
                if (fSize - fPos < fPixelBytes) break;
                std::memcpy(fValue, fData + fPos, static_cast<size_t>(fPixelBytes));
                fPos += fPixelBytes;
                fRunLeft = count;
            } else {
                fRawLeft = count;
            }
        }
        if (!out.Full()) {
            std::memset(row + out.X() * fPixelBytes, 0, static_cast<size_t>(out.Remaining() * fPixelBytes));
            fRanOut = true;
        }
    }
    bool RanOut() const { return fRanOut; }

private:
    const uint8_t* fData;
    int64_t fSize;
    int fPixelBytes;
    int64_t fPos = 0;
    int64_t fRunLeft = 0;
    int64_t fRawLeft = 0;
    uint8_t fValue[4] = {};
    bool fRanOut = false;
};

// The first width bits of src in reverse order into dst: the bytes turned round, then shifted
// so that the last pixel comes first.
void ReverseBitRow(const uint8_t* src, int width, uint8_t* dst) {
    const int n = (width + 7) / 8;
    const int pad = n * 8 - width;
    for (int i = 0; i < n; ++i) {
        const unsigned hi = kIEReversedBits[src[n - 1 - i]];
        const unsigned lo = i + 1 < n ? kIEReversedBits[src[n - 2 - i]] : 0;
        dst[i] = static_cast<uint8_t>(pad == 0 ? hi : (hi << pad) | (lo >> (8 - pad)));
    }
}

// One row in the file's pixel layout to the image row (and the alpha row when kept).
class TTgaRowConverter {
public:
    TTgaRowConverter(const TTgaHeader& h, const TRGB* palette, uint8_t* alpha)
        : fDepth(h.Depth),
          fGray(IsGrayType(h.ImageType)),
          fRightToLeft(h.Descriptor & kTgaDescRightToLeft),
          fWidth(h.Width),
          fPal(palette, 256),
          fAlpha(alpha) {}

    void Convert(const uint8_t* src, uint8_t* dst) const {
        const int w = fWidth;
        switch (fDepth) {
        case 1:
            if (fRightToLeft)
                ReverseBitRow(src, w, dst);
            else
                std::memcpy(dst, src, static_cast<size_t>((w + 7) / 8));
            return;
        case 4: IEIndicesToBGR(src, 4, w, fPal, dst); break;
        case 8:
            if (fGray)
                for (int x = 0; x < w; ++x) std::memset(dst + 3 * x, src[x], 3);
            else
                IEIndicesToBGR(src, 8, w, fPal, dst);
            break;
        case 16:
            // Gray images store the gray byte, then alpha.
            if (fGray)
                for (int x = 0; x < w; ++x) std::memset(dst + 3 * x, src[2 * x], 3);
            else
                IERGB555ToBGR(src, w, false, dst);
            break;
        case 24: std::memcpy(dst, src, static_cast<size_t>(w) * 3); break;
        case 32:
            IEBGRXToBGR(src, w, dst);
            if (fAlpha)
                for (int x = 0; x < w; ++x) fAlpha[x] = src[4 * x + 3];
            break;
        default: return;
        }
        if (fRightToLeft) {
            for (int x = 0, y = w - 1; x < y; ++x, --y) std::swap_ranges(dst + 3 * x, dst + 3 * x + 3, dst + 3 * y);
            // The alpha belongs to its pixel.
            if (fAlpha) std::reverse(fAlpha, fAlpha + w);
        }
    }

private:
    int fDepth;
    bool fGray;
    bool fRightToLeft;
    int fWidth;
    TIEPalette256 fPal;
    uint8_t* fAlpha;
};

} // namespace

bool TryTGA(TStream& stream) {
    uint8_t h[kTgaHeaderSize];
    IEPeekHeader(stream, h, kTgaHeaderSize);
    return IsTgaImageType(h[kTgaImageTypeOffset]) && IsTgaPixelDepth(h[kTgaPixelDepthOffset]) &&
        !LooksLikePortablePixmap(h);
}

namespace {

// The extension fields keep their defaults unless the footer names an extension area.
void ReadExtensionFields(TStream& stream, int64_t start, TIOParamsVals& params) {
    const int64_t size = std::max<int64_t>(0, stream.GetSize() - start);
    params.TGA_Author.clear();
    params.TGA_Date = Date();
    params.TGA_ImageName.clear();
    params.TGA_Background = TRGB{};
    params.TGA_AspectRatio = 1.0;
    params.TGA_Gamma = 2.2;
    ReadFooter(stream, start, size, params);
}

// ---- header: the fixed header, the image id and the colour map, into the record

bool ReadTgaHeader(TStream& stream, TIOParamsVals& params, TProgressRec& progress, TTgaHeader& h,
                   std::vector<TRGB>& palette) {
    uint8_t raw[kTgaHeaderSize];
    int64_t got = 0;
    h = ParseHeader(IEReadHeader(stream, raw, kTgaHeaderSize, &got));
    params.TGA_XPos = h.XPos;
    params.TGA_YPos = h.YPos;
    if (!IsTgaImageType(h.ImageType) || !IsTgaPixelDepth(uint8_t(h.Depth))) {
        IEFailSignature(progress, got, "Targa",
                        "image type " + std::to_string(h.ImageType) + " with " + std::to_string(h.Depth) +
                            " bits per pixel is not a Targa layout");
        return false;
    }
    std::string id(h.IdLength, '\0');
    IEReadPadded(stream, id.data(), h.IdLength);
    params.TGA_Descriptor = id;

    // Room for every index a map may name; the indices past 255 stay black.
    palette.assign(static_cast<size_t>(std::max(256, h.ColorMapType == 1 ? h.MapLength : 0)), TRGB{});
    DefaultPalette(palette.data());
    if (h.ColorMapType == 1) {
        ReadColorMap(stream, h, palette.data());
        params.SetColorMap(palette.data(), h.MapLength);
        params.TGA_GrayLevel = false;
    } else {
        // No table of an earlier file stays behind.
        params.FreeColorMap();
        if (h.Depth == 8) {
            for (int i = 0; i < 256; ++i) palette[size_t(i)] = CreateRGB(uint8_t(i), uint8_t(i), uint8_t(i));
            params.TGA_GrayLevel = true;
        } else if (h.Depth == 1) {
            palette[0] = TRGB{};
            palette[1] = TRGB{255, 255, 255};
        }
    }
    params.TGA_Compressed = IsRleType(h.ImageType);
    params.Width = h.Width;
    params.Height = h.Height;
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    SetSampleFields(params, h);
    return true;
}

// ---- plan: the row sizes, checked against what the stream holds

struct TTgaPlan {
    int PixelBytes = 0; // a packed 1- or 4-bit row is handled as a row of bytes, runs included
    int64_t RowPixels = 0;
    int64_t RowLen = 0;
    int64_t Available = 0; // the bytes from the pixel data to the end of the stream
};

bool PlanTga(TStream& stream, const TTgaHeader& h, TProgressRec& progress, TTgaPlan& plan) {
    plan.Available = std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
    plan.PixelBytes = h.Depth < 8 ? 1 : h.Depth / 8;
    plan.RowPixels = h.Depth < 8 ? (int64_t(h.Width) * h.Depth + 7) / 8 : h.Width;
    plan.RowLen = plan.RowPixels * plan.PixelBytes;
    if (h.Width <= 0 || h.Height <= 0) {
        progress.Fail(ieFailCorrupt, "Targa: a size of " + IESizeText(h.Width, h.Height) + " holds no pixels");
        return false;
    }
    // Packed rows are weighed by their pixels: a 1- or 4-bit file gets no more image for its
    // bytes than an 8-bit one.
    const auto needed = IECheckedMul(std::max<int64_t>(plan.RowLen, h.Width), h.Height);
    const auto reach = IECheckedMul(plan.Available, IsRleType(h.ImageType) ? kTgaRleMaxGrowth * plan.PixelBytes : 1);
    if (!needed || !reach || !IEPlausibleSize(*needed, *reach)) {
        progress.Fail(ieFailCorrupt,
                      "Targa: an image of " + IESizeText(h.Width, h.Height) + " is more than the " +
                          std::to_string(plan.Available) + " bytes of pixel data can hold");
        return false;
    }
    return true;
}

// ---- decode: the image and its alpha, row by row

void DecodeTga(TStream& stream, TIEBitmap& bitmap, const TTgaHeader& h, const TTgaPlan& plan,
               const std::vector<TRGB>& palette, TProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool noMask) {
    const bool runLength = IsRleType(h.ImageType);
    const TIEPixelFormat format = h.Depth == 1 ? ie1g : ie24RGB;
    if (!(runLength ? IEAllocateImage : IEAllocateImageForBands)(bitmap, h.Width, h.Height, format, progress, "Targa"))
        return;
    progress.PerUnit = 100.0 / h.Height;
    progress.Done = 0;

    std::vector<uint8_t> alpha;
    if (!noMask && h.Depth == 32 && (h.Descriptor & kTgaDescAlpha)) {
        IEPrepareMask(mask, h.Width, h.Height).SetFull(false);
        alpha.resize(size_t(h.Width));
    }
    TTgaRowConverter convert(h, palette.data(), alpha.empty() ? nullptr : alpha.data());
    const bool topDown = h.Descriptor & kTgaDescTopDown;
    // Rows past the end of the data are all zero bytes: converted once, then copied.
    std::vector<uint8_t> blank, blankAlpha;
    auto putRow = [&](const uint8_t* src, int64_t k, bool pastData) {
        const int y = IEImageRow(k, h.Height, topDown);
        uint8_t* dst = bitmap.GetScanLine(y);
        if (!pastData) {
            convert.Convert(src, dst);
        } else {
            if (blank.empty()) {
                blank.resize(size_t(bitmap.GetRowLen()));
                const std::vector<uint8_t> zeros(static_cast<size_t>(plan.RowLen));
                convert.Convert(zeros.data(), blank.data());
                blankAlpha = alpha;
            }
            std::memcpy(dst, blank.data(), blank.size());
            std::copy(blankAlpha.begin(), blankAlpha.end(), alpha.begin());
        }
        if (!alpha.empty()) std::memcpy(mask->GetScanLine(y), alpha.data(), alpha.size());
        progress.Done = static_cast<int>(k + 1);
    };

    if (!runLength && !progress.ProgressEvent && alpha.empty()) {
        // Rows the converter may take in any order, on several threads.
        if (h.Depth == 24 && !(h.Descriptor & kTgaDescRightToLeft))
            IEReadImageRows(stream, bitmap, h.Height, plan.RowLen, plan.RowLen, topDown, progress);
        else
            IEReadRowsToImage(stream, bitmap, h.Height, plan.RowLen, plan.RowLen, topDown, progress,
                              [&](const uint8_t* src, uint8_t* dst) { convert.Convert(src, dst); });
        progress.Done = h.Height;
        return;
    }
    if (!runLength) {
        IEReadRows(stream, h.Height, plan.RowLen, progress,
                   [&](const uint8_t* src, int64_t k) { putRow(src, k, k * plan.RowLen >= plan.Available); });
        return;
    }
    std::vector<uint8_t> data(static_cast<size_t>(plan.Available));
    const int64_t got = IEReadPadded(stream, data.data(), plan.Available);
    TTgaRleDecoder decoder(data.data(), got, plan.PixelBytes);
    std::vector<uint8_t> row(static_cast<size_t>(plan.RowLen));
    for (int64_t k = 0; k < h.Height; ++k) {
        if (progress.Step(k)) return;
        // Once the data ran out every row is zero bytes.
        const bool pastData = decoder.RanOut();
        if (!pastData) decoder.Decode(row.data(), plan.RowPixels);
        putRow(row.data(), k, pastData);
    }
    if (decoder.RanOut()) progress.MarkTruncated();
}

} // namespace

void ReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
                   std::unique_ptr<TIEMask>& mask, bool noMask) {
    const int64_t start = stream.GetPosition();
    ReadExtensionFields(stream, start, params);
    stream.SetPosition(start);
    TTgaHeader h;
    std::vector<TRGB> palette;
    if (!ReadTgaHeader(stream, params, progress, h, palette)) return;
    if (preview) return;
    TTgaPlan plan;
    if (!PlanTga(stream, h, progress, plan)) return;
    DecodeTga(stream, bitmap, h, plan, palette, progress, mask, noMask);
}

} // namespace corvane
