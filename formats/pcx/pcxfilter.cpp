#include "formats/pcx/pcxfilter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {

constexpr int kPcxHeaderSize = 128;
constexpr uint8_t kPcxManufacturer = 10;
constexpr uint8_t kPcxEncodingNone = 0;
constexpr uint8_t kPcxEncodingRle = 1;
constexpr int kPcxMaxBits = 8;
constexpr int kPcxHeaderPaletteOffset = 16;
constexpr int kPcxHeaderPaletteEntries = 16;
constexpr int kPcxEndPaletteEntries = 256;
constexpr int64_t kPcxEndPaletteSize = kPcxEndPaletteEntries * 3;
// A run byte has its two top bits set; the low six are the count.
constexpr uint8_t kPcxRunFlag = 0xC0;
constexpr uint8_t kPcxRunCountMask = 0x3F;
// Two bytes of run-length data give at most 63 bytes.
constexpr int64_t kPcxRleMaxGrowth = 32;

struct TPcxHeader {
    uint8_t Manufacturer = 0;
    uint8_t Version = 0;
    uint8_t Encoding = 0;
    int Bits = 0;
    int64_t Width = 0;
    int64_t Height = 0;
    int DpiX = 0;
    int DpiY = 0;
    int Planes = 0;
    int64_t BytesPerLine = 0;
    TRGB Palette16[kPcxHeaderPaletteEntries];
};

TPcxHeader ParseHeader(const uint8_t* raw) {
    TIEByteReader r(raw, kPcxHeaderSize);
    TPcxHeader h;
    h.Manufacturer = r.U8();
    h.Version = r.U8();
    h.Encoding = r.U8();
    h.Bits = r.U8();
    const int xmin = r.U16LE(), ymin = r.U16LE(), xmax = r.U16LE(), ymax = r.U16LE();
    h.Width = int64_t(xmax) - xmin + 1;
    h.Height = int64_t(ymax) - ymin + 1;
    h.DpiX = r.U16LE();
    h.DpiY = r.U16LE();
    // The header palette is red, green, blue.
    IEDecodeColorTable(raw + kPcxHeaderPaletteOffset, kPcxHeaderPaletteEntries, 3, ieOrderRGB, h.Palette16);
    r.Seek(65);
    h.Planes = r.U8();
    h.BytesPerLine = r.U16LE();
    return h;
}

// The plane lines of the image, one after the other. Runs may end in the next plane line (or the
// next row): the part of a run that does not fit waits for the next line.
class TPcxLineDecoder {
public:
    TPcxLineDecoder(const uint8_t* data, int64_t size, bool rle) : fData(data), fSize(size), fRle(rle) {}

    // Fills line with n bytes; the bytes the data lack are zero.
    void Decode(uint8_t* line, int64_t n) {
        if (!fRle) {
            const int64_t k = std::min(n, fSize - fPos);
            std::memcpy(line, fData + fPos, static_cast<size_t>(k));
            std::memset(line + k, 0, static_cast<size_t>(n - k));
            fPos += k;
            if (k < n) fRanOut = true;
            return;
        }
        TIERowCursor out(line, n, 1);
        if (fPending > 0) fPending -= out.Fill(&fValue, fPending);
        while (!out.Full()) {
            if (fPos >= fSize) {
                std::memset(line + out.X(), 0, static_cast<size_t>(out.Remaining()));
                fRanOut = true;
                return;
            }
            const uint8_t b = fData[fPos++];
            if (b < kPcxRunFlag) {
                out.Fill(&b, 1);
                continue;
            }
            const int count = b & kPcxRunCountMask;
            fValue = fPos < fSize ? fData[fPos] : 0;
            ++fPos;
            fPending = count - out.Fill(&fValue, count);
        }
    }
    bool RanOut() const { return fRanOut; }

private:
    const uint8_t* fData;
    int64_t fSize;
    bool fRle;
    int64_t fPos = 0;
    int fPending = 0;
    uint8_t fValue = 0;
    bool fRanOut = false;
};

// Bit x of plane line p sets bit p of pixel x's index (most significant bit first).
void BitPlanesToBGR(const std::vector<uint8_t>* planes, int count, int width, const TIEPalette256& pal, uint8_t* dst) {
    for (int x0 = 0; x0 < width; x0 += 8) {
        uint8_t bytes[4];
        for (int p = 0; p < count; ++p) bytes[p] = planes[p][static_cast<size_t>(x0 >> 3)];
        const int n = std::min(8, width - x0);
        for (int i = 0; i < n; ++i, dst += 3) {
            unsigned idx = 0;
            for (int p = 0; p < count; ++p) idx |= ((bytes[p] >> (7 - i)) & 1u) << p;
            IEPutBGR(dst, pal[idx]);
        }
    }
}

void PlanesToBGR(const uint8_t* r, const uint8_t* g, const uint8_t* b, int width, uint8_t* dst) {
    for (int x = 0; x < width; ++x, dst += 3) {
        dst[0] = b[x];
        dst[1] = g[x];
        dst[2] = r[x];
    }
}

enum class TPcxLayout { kNone, kMono, kIndexed, kBitPlanes, kRGB };

TPcxLayout LayoutOf(int bits, int planes) {
    if (planes == 1) {
        if (bits == 1) return TPcxLayout::kMono;
        if (bits == 2 || bits == 4 || bits == 8) return TPcxLayout::kIndexed;
        return TPcxLayout::kNone;
    }
    // 8 or 16 colours as bit planes; 24 bits as red, green, blue plane lines (a fourth 8-bit
    // plane is alpha, which the image does not keep). Planes of 2 or 4 bits are neither.
    if (planes == 3 || planes == 4) {
        if (bits == 1) return TPcxLayout::kBitPlanes;
        if (bits == 8) return TPcxLayout::kRGB;
    }
    return TPcxLayout::kNone;
}

// ---- header: the fixed header and the palettes, into the record

struct TPcxImage {
    TPcxHeader H;
    int64_t Start = 0;
    int64_t Length = 0; // the bytes of the file, never past the stream's end
    TRGB Palette256[kPcxEndPaletteEntries] = {};
    bool EndPaletteRead = false;
    TPcxLayout Layout = TPcxLayout::kNone;
};

bool ReadPcxHeader(TStream& stream, int64_t length, TIOParamsVals& params, TProgressRec& progress, TPcxImage& img) {
    img.Start = stream.GetPosition();
    uint8_t raw[kPcxHeaderSize];
    int64_t got = 0;
    IEReadHeader(stream, raw, kPcxHeaderSize, &got);
    const TPcxHeader& h = img.H = ParseHeader(raw);
    if (h.Manufacturer != kPcxManufacturer) {
        IEFailSignature(progress, got, "PCX", "the file does not begin with the manufacturer byte 10");
        return false;
    }
    if (h.Bits == 0 || h.Bits > kPcxMaxBits) {
        progress.Fail(ieFailCorrupt, "PCX: " + std::to_string(h.Bits) + " bits per plane is no PCX depth");
        return false;
    }
    if (h.Encoding != kPcxEncodingNone && h.Encoding != kPcxEncodingRle) {
        progress.Fail(ieFailCorrupt, "PCX: encoding " + std::to_string(h.Encoding) + " is no PCX encoding");
        return false;
    }
    // The data cannot reach past the stream, whatever length the caller counted.
    img.Length = std::clamp<int64_t>(length, 0, std::max<int64_t>(0, stream.GetSize() - img.Start));

    if (h.DpiX == 0 || h.DpiY == 0) {
        params.DpiX = gSystemDPIX;
        params.DpiY = gSystemDPIY;
    } else {
        params.DpiX = h.DpiX;
        params.DpiY = h.DpiY;
    }
    // The 256-colour palette closes the file (its marker byte before it is not looked at); a file
    // too short to hold it beside the header leaves it black.
    const bool hasEndPalette = h.Planes == 1 && h.Bits > 4;
    img.EndPaletteRead = hasEndPalette && img.Length >= kPcxHeaderSize + kPcxEndPaletteSize;
    if (img.EndPaletteRead) {
        stream.SetPosition(img.Start + img.Length - kPcxEndPaletteSize);
        uint8_t pal[kPcxEndPaletteSize];
        IEReadPadded(stream, pal, kPcxEndPaletteSize);
        IEDecodeColorTable(pal, kPcxEndPaletteEntries, 3, ieOrderRGB, img.Palette256);
    }
    stream.SetPosition(img.Start + kPcxHeaderSize);

    const bool fourBitPlanes = h.Planes == 4 && h.Bits == 1;
    params.BitsPerSample = fourBitPlanes ? 4 : h.Bits;
    params.SamplesPerPixel = fourBitPlanes ? 1 : h.Planes;
    params.Width = static_cast<int>(h.Width);
    params.Height = static_cast<int>(h.Height);
    params.PCX_Version = h.Version;
    params.PCX_Compression = h.Encoding == kPcxEncodingRle ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
    params.FreeColorMap();
    img.Layout = LayoutOf(h.Bits, h.Planes);
    if (h.Planes == 1 && h.Bits == 8)
        params.SetColorMap(img.Palette256, kPcxEndPaletteEntries);
    else if (h.Planes == 1 && h.Bits > 4)
        params.SetColorMap(img.Palette256, 1 << h.Bits);
    else if (h.Planes == 1)
        params.SetColorMap(h.Palette16, 1 << h.Bits);
    else if (img.Layout == TPcxLayout::kBitPlanes)
        params.SetColorMap(h.Palette16, h.Bits == 1 ? 1 << h.Planes : kPcxHeaderPaletteEntries);
    return true;
}

// ---- plan: the layout and the sizes, checked against what the stream holds

// An 8-bit picture cut before its palette is a file that ends early, whose columns past a short
// plane line show index 0.
bool CutIndexed8(const TPcxImage& img) { return img.H.Planes == 1 && img.H.Bits == 8 && !img.EndPaletteRead; }

bool PlanPcx(const TPcxImage& img, TProgressRec& progress) {
    const TPcxHeader& h = img.H;
    if (img.Layout == TPcxLayout::kNone) {
        const bool one = h.Planes == 1;
        progress.NotDecoded("PCX: " + std::to_string(h.Planes) + (one ? " plane of " : " planes of ") +
                            std::to_string(h.Bits) + (h.Bits == 1 ? " bit" : " bits") + (one ? " is" : " are") +
                            " not decoded");
        return false;
    }
    const int64_t width = h.Width, height = h.Height, bpl = h.BytesPerLine;
    if (width <= 0 || height <= 0 || width > kIEMaxDimension || height > kIEMaxDimension) {
        progress.Fail(width > 0 && height > 0 ? ieFailTooLarge : ieFailCorrupt,
                      "PCX: the window of " + IESizeText(width, height) + " is not a picture this reader can hold");
        return false;
    }
    const auto needLine = IECheckedRowLen(width, h.Bits);
    // A plane line shorter than the pixels of a row is a broken header, but for a cut 8-bit file.
    if (!needLine || (bpl < *needLine && !CutIndexed8(img)) || bpl == 0) {
        progress.Fail(ieFailCorrupt,
                      "PCX: plane lines of " + std::to_string(bpl) + " bytes cannot hold rows of " +
                          std::to_string(width) + " pixels");
        return false;
    }
    const auto decoded = IECheckedArea(bpl, height, h.Planes);
    const auto imageBytes = IECheckedArea(width, height, 3);
    const int64_t dataSize = std::max<int64_t>(0, img.Length - kPcxHeaderSize);
    const auto reach = IECheckedMul(dataSize, h.Encoding == kPcxEncodingRle ? kPcxRleMaxGrowth : 1);
    if (!decoded || !imageBytes || !reach || !IEPlausibleSize(*decoded, *reach) ||
        !IEPlausibleSize(*imageBytes, *reach)) {
        progress.Fail(ieFailCorrupt,
                      "PCX: an image of " + IESizeText(width, height) + " is more than the " +
                          std::to_string(dataSize) + " bytes of data can hold");
        return false;
    }
    return true;
}

// ---- decode: the plane lines of each row into the image row

void DecodePcx(TStream& stream, TIEBitmap& bitmap, const TPcxImage& img, TProgressRec& progress) {
    const TPcxHeader& h = img.H;
    const int64_t width = h.Width, height = h.Height, bpl = h.BytesPerLine;
    const int64_t dataSize = std::max<int64_t>(0, img.Length - kPcxHeaderSize);
    std::vector<uint8_t> data(static_cast<size_t>(dataSize));
    const int64_t got = IEReadPadded(stream, data.data(), dataSize);
    TPcxLineDecoder decoder(data.data(), got, h.Encoding == kPcxEncodingRle);

    const TPcxLayout layout = img.Layout;
    if (!IEAllocateImage(bitmap, width, height, layout == TPcxLayout::kMono ? ie1g : ie24RGB, progress, "PCX")) return;
    progress.PerUnit = 100.0 / static_cast<double>(height);
    const int w = static_cast<int>(width);
    const TIEPalette256 pal = h.Bits == 8 ? TIEPalette256(img.Palette256, kPcxEndPaletteEntries)
                                          : TIEPalette256(h.Palette16, kPcxHeaderPaletteEntries);
    // Plane lines padded to 8 bytes (the bit-plane loop reads whole bytes) and to the width (three
    // planes of fewer than 8 bits are still taken as one byte per pixel).
    std::vector<uint8_t> lines[4];
    const int kept = std::min(h.Planes, 4);
    for (int p = 0; p < kept; ++p) lines[p].assign(static_cast<size_t>(std::max(bpl, width) + 8), 0);
    std::vector<uint8_t> skipped(static_cast<size_t>(bpl));

    auto convert = [&](uint8_t* row) {
        switch (layout) {
        case TPcxLayout::kMono: std::memcpy(row, lines[0].data(), static_cast<size_t>((width + 7) / 8)); break;
        case TPcxLayout::kIndexed: IEIndicesToBGR(lines[0].data(), h.Bits, w, pal, row); break;
        case TPcxLayout::kBitPlanes: BitPlanesToBGR(lines, kept, w, pal, row); break;
        case TPcxLayout::kRGB: PlanesToBGR(lines[0].data(), lines[1].data(), lines[2].data(), w, row); break;
        case TPcxLayout::kNone: std::memset(row, 0, static_cast<size_t>(bitmap.GetRowLen())); break;
        }
    };
    // Once the data ran out every plane line is zero bytes: that row is converted once, then copied.
    std::vector<uint8_t> blank;
    for (int y = 0; y < height; ++y) {
        if (progress.Step(y)) return;
        uint8_t* row = bitmap.GetScanLine(y);
        if (decoder.RanOut()) {
            if (blank.empty()) {
                for (int p = 0; p < kept; ++p) std::fill(lines[p].begin(), lines[p].end(), 0);
                blank.resize(static_cast<size_t>(bitmap.GetRowLen()));
                convert(blank.data());
            }
            std::memcpy(row, blank.data(), blank.size());
            continue;
        }
        for (int p = 0; p < h.Planes; ++p) decoder.Decode(p < kept ? lines[p].data() : skipped.data(), bpl);
        convert(row);
    }
    if (decoder.RanOut() || (CutIndexed8(img) && bpl < *IECheckedRowLen(width, h.Bits))) progress.MarkTruncated();
}

} // namespace

void ReadPcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int64_t length, TProgressRec& progress,
                   bool preview) {
    TPcxImage img;
    if (!ReadPcxHeader(stream, length, params, progress, img)) return;
    if (preview) return;
    if (!PlanPcx(img, progress)) return;
    DecodePcx(stream, bitmap, img, progress);
}

void ReadPcx(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    ReadPcxStream(stream, bitmap, params, stream.GetSize(), progress, false);
}

} // namespace corvane
