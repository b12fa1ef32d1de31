#include "formats/bmp/bmpfilt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {

constexpr uint16_t kBmpSignature = 0x4D42; // "BM"
constexpr int kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpCoreHeaderSize = 12;  // OS/2 1.x
constexpr uint32_t kBmpInfoHeaderSize = 40;  // Windows 3.x
constexpr uint32_t kBmpOS2V2HeaderSize = 64; // OS/2 2.x
constexpr uint32_t kBmpHeaderReadSize = 64;  // what is kept of any header
// From this size on (all but OS/2 2.x) the colour masks are fields of the header itself.
constexpr uint32_t kBmpV2HeaderSize = 52;
constexpr int kBmpMasksOffset = 40;
constexpr int kBmpMasksSize = 12;
constexpr int kBmpAlphaMaskSize = 4;
constexpr int kBmpMaxPalette = 256;

enum : uint32_t {
    kBmpRGB = 0,
    kBmpRLE8 = 1,
    kBmpRLE4 = 2,
    kBmpBitFields = 3,
    kBmpJPEG = 4,
    kBmpPNG = 5,
    kBmpAlphaBitFields = 6,
    kBmpCMYK = 11,
    kBmpCMYKRLE8 = 12,
    kBmpCMYKRLE4 = 13
};

// The compression as the format's documentation names it, for a reason. An OS/2 2.x header gives
// codes 3 and 4 meanings of its own.
enum : uint32_t { kBmpOS2Huffman1D = 3, kBmpOS2RLE24 = 4 };
std::string CompressionName(uint32_t c, uint32_t headerSize) {
    if (headerSize == kBmpOS2V2HeaderSize && c == kBmpOS2Huffman1D) return "OS/2 Huffman 1D compression";
    if (headerSize == kBmpOS2V2HeaderSize && c == kBmpOS2RLE24) return "OS/2 RLE24 compression";
    switch (c) {
    case kBmpRGB: return "BI_RGB compression";
    case kBmpRLE8: return "BI_RLE8 compression";
    case kBmpRLE4: return "BI_RLE4 compression";
    case kBmpBitFields: return "BI_BITFIELDS compression";
    case kBmpJPEG: return "BI_JPEG compression";
    case kBmpPNG: return "BI_PNG compression";
    case kBmpAlphaBitFields: return "BI_ALPHABITFIELDS compression";
    case kBmpCMYK: return "BI_CMYK compression";
    case kBmpCMYKRLE8: return "BI_CMYKRLE8 compression";
    case kBmpCMYKRLE4: return "BI_CMYKRLE4 compression";
    default: return "compression " + std::to_string(c);
    }
}

// 16-bit pixels without masks are 5-5-5.
constexpr uint32_t kBmpMasks555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kBmpMasks565[3] = {0xF800, 0x07E0, 0x001F};
// The masks of ordinary 32-bit pixels: blue, green, red, then an unused byte.
constexpr uint32_t kBmpMasksBGRX[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

// Run-length data are gathered from the stream in pieces of this size, so the memory they take
// follows the bytes really there rather than a size field or a stream's claim.
constexpr int64_t kBmpRleReadPiece = int64_t(1) << 20;

// One colour channel of a bit-field pixel: the lowest run of ones of the mask, widened to or
// narrowed from 8 bits by a shift.
struct TBmpChannel {
    int Shift = 0;
    uint32_t RunMask = 0;
    int Widen = 0;  // left shift when the run is shorter than 8 bits
    int Narrow = 0; // right shift when it is longer

    explicit TBmpChannel(uint32_t mask) {
        if (mask == 0) return;
        Shift = __builtin_ctz(mask);
        int len = 0;
        while (len < 32 - Shift && ((mask >> (Shift + len)) & 1u)) ++len;
        RunMask = len >= 32 ? 0xFFFFFFFFu : (1u << len) - 1;
        if (len < 8)
            Widen = 8 - len;
        else
            Narrow = len - 8;
    }
    uint8_t Get(uint32_t p) const {
        const uint32_t v = (p >> Shift) & RunMask;
        return static_cast<uint8_t>(((v << Widen) >> Narrow) & 0xFF);
    }
};

struct TBmpBitFields {
    TBmpChannel R, G, B;
    explicit TBmpBitFields(const uint32_t* masks) : R(masks[0]), G(masks[1]), B(masks[2]) {}

    // 16- or 32-bit little-endian pixels to blue, green, red.
    template <int Bytes>
    void ToBGR(const uint8_t* src, int width, uint8_t* dst) const {
        for (int x = 0; x < width; ++x, src += Bytes, dst += 3) {
            uint32_t p = 0;
            for (int i = 0; i < Bytes; ++i) p |= uint32_t(src[i]) << (8 * i);
            dst[0] = B.Get(p);
            dst[1] = G.Get(p);
            dst[2] = R.Get(p);
        }
    }
};

bool SameMasks(const uint32_t* a, const uint32_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// ---- header

struct TBmpHeader {
    uint32_t HeaderSize = 0;
    uint32_t PixelOffset = 0;
    int64_t Width = 0;
    int64_t Height = 0;
    int BitCount = 0;
    uint32_t Compression = kBmpRGB;
    uint32_t ImageSize = 0;
    uint32_t Masks[3] = {0, 0, 0};
    bool HasMasks = false;
};

// Where the three colour masks of a bit-field bitmap sit, by the size of its info header.
enum class TBmpMaskPlace { InHeader, BeforeTable, AfterTable };
TBmpMaskPlace MaskPlace(uint32_t headerSize) {
    if (headerSize == kBmpInfoHeaderSize) return TBmpMaskPlace::BeforeTable;
    if (headerSize >= kBmpV2HeaderSize && headerSize != kBmpOS2V2HeaderSize) return TBmpMaskPlace::InHeader;
    return TBmpMaskPlace::AfterTable;
}

void ReadMasks(TIEByteReader r, TBmpHeader& h) {
    for (uint32_t& m : h.Masks) m = r.U32LE();
    h.HasMasks = true;
}

void ReadMasks(TStream& stream, TBmpHeader& h) {
    uint8_t raw[kBmpMasksSize];
    ReadMasks(IEReadHeader(stream, raw, kBmpMasksSize), h);
}

void ReadColorTable(TStream& stream, TIOParamsVals& params, int count, int entrySize) {
    if (count <= 0) return;
    TRGB colors[kBmpMaxPalette];
    IEReadColorTable(stream, count, entrySize, ieOrderBGR, colors);
    params.SetColorMap(colors, std::min(count, kBmpMaxPalette));
}

// A top-down bitmap (negative height) is reported by its height in pixels; a height whose
// magnitude an int cannot hold (-2^31) is reported as stored.
int ReportedHeight(int64_t height) {
    const int64_t rows = height < 0 ? -height : height;
    return static_cast<int>(rows <= INT_MAX ? rows : height);
}

void SetSampleFields(TIOParamsVals& params, int bitCount) {
    switch (bitCount) {
    case 1: IESetSampleFields(params, 1, 1); break;
    case 4: IESetSampleFields(params, 4, 1); break;
    case 8: IESetSampleFields(params, 8, 1); break;
    case 16: IESetSampleFields(params, 5, 3); break;
    case 24:
    case 32: IESetSampleFields(params, 8, 3); break;
    default: break;
    }
}

void ReadCoreHeader(TStream& stream, TIOParamsVals& params, TBmpHeader& h) {
    uint8_t raw[kBmpCoreHeaderSize];
    TIEByteReader r = IEReadHeader(stream, raw, kBmpCoreHeaderSize);
    r.Skip(4);
    h.Width = r.U16LE();
    h.Height = r.U16LE();
    r.Skip(2);
    h.BitCount = r.U16LE();
    params.BMP_Version = ioBMP_BMOS2V1;
    params.Width = static_cast<int>(h.Width);
    params.Height = static_cast<int>(h.Height);
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    if (h.BitCount <= 8) ReadColorTable(stream, params, 1 << h.BitCount, 3);
}

void ReadInfoHeader(TStream& stream, TIOParamsVals& params, TBmpHeader& h) {
    // Of any size the first 64 bytes are kept; the fields a shorter header lacks read as 0.
    uint8_t raw[kBmpHeaderReadSize] = {};
    IEReadHeader(stream, raw, std::min(h.HeaderSize, kBmpHeaderReadSize));
    if (h.HeaderSize > kBmpHeaderReadSize)
        stream.Seek(int64_t(h.HeaderSize) - kBmpHeaderReadSize, TSeekOrigin::soCurrent);
    TIEByteReader r(raw, sizeof raw);
    r.Skip(4);
    h.Width = r.S32LE();
    h.Height = r.S32LE();
    r.Skip(2);
    h.BitCount = r.U16LE();
    h.Compression = r.U32LE();
    h.ImageSize = r.U32LE();
    const int32_t ppmX = r.S32LE();
    const int32_t ppmY = r.S32LE();
    uint32_t colorsUsed = r.U32LE();
    params.BMP_Version = h.HeaderSize == kBmpInfoHeaderSize ? ioBMP_BM3
        : h.HeaderSize == kBmpOS2V2HeaderSize               ? ioBMP_BMOS2V2
                                                            : ioBMP_BM;
    params.Width = static_cast<int>(h.Width);
    params.Height = ReportedHeight(h.Height);
    params.DpiX = IEDpiFromPpm(ppmX, gSystemDPIX);
    params.DpiY = IEDpiFromPpm(ppmY, gSystemDPIY);

    // Alpha bit fields (6) carry a fourth mask after the three colour masks; it is not used.
    const bool bitFields = h.Compression == kBmpBitFields || h.Compression == kBmpAlphaBitFields;
    const TBmpMaskPlace place = MaskPlace(h.HeaderSize);
    if (bitFields && place == TBmpMaskPlace::InHeader)
        ReadMasks(TIEByteReader(raw + kBmpMasksOffset, kBmpMasksSize), h);
    if (bitFields && place == TBmpMaskPlace::BeforeTable) {
        ReadMasks(stream, h);
        if (h.Compression == kBmpAlphaBitFields) stream.Seek(kBmpAlphaMaskSize, TSeekOrigin::soCurrent);
    }
    if (colorsUsed > kBmpMaxPalette) colorsUsed = 0;
    ReadColorTable(stream, params, colorsUsed > 0 ? int(colorsUsed) : h.BitCount <= 8 ? (1 << h.BitCount) : 0, 4);
    if (bitFields && place == TBmpMaskPlace::AfterTable) ReadMasks(stream, h);
}

// The file header, the info header of any variant, the colour table and the masks; the record
// gets what they say. False (and the record untouched) when the signature is wrong.
bool ReadBmpHeader(TStream& stream, int64_t& length, TIOParamsVals& params, TBmpHeader& h) {
    uint8_t fileHeader[kBmpFileHeaderSize];
    TIEByteReader fh = IEReadHeader(stream, fileHeader, kBmpFileHeaderSize);
    const uint16_t signature = fh.U16LE();
    const uint32_t fileSize = fh.U32LE();
    fh.Skip(4);
    h.PixelOffset = fh.U32LE();
    if (length <= 0 && fileSize > 0) length = fileSize;
    if (signature != kBmpSignature) return false;

    uint8_t sizeField[4];
    IEPeekHeader(stream, sizeField, 4);
    h.HeaderSize = TIEByteReader(sizeField, 4).U32LE();
    params.FreeColorMap();
    if (h.HeaderSize == kBmpCoreHeaderSize)
        ReadCoreHeader(stream, params, h);
    else
        ReadInfoHeader(stream, params, h);

    if (h.Compression == kBmpRGB || h.Compression == kBmpBitFields)
        params.BMP_Compression = ioBMP_UNCOMPRESSED;
    else if (h.Compression == kBmpRLE8 || h.Compression == kBmpRLE4)
        params.BMP_Compression = ioBMP_RLE;
    SetSampleFields(params, h.BitCount);
    return true;
}

// ---- plan: what to decode, checked against what the stream holds before anything is allocated

enum class TBmpLayout { Bits1, Bits1Colour, Indices4, Indices8, Rle4, Rle8, Bits16, Bits24, Bits32 };

struct TBmpPlan {
    TBmpLayout Layout = TBmpLayout::Bits24;
    int Width = 0;
    int Height = 0;
    bool TopDown = false;
    int64_t FileRowLen = 0; // a stored row with its padding to 4 bytes
    int64_t UsedRowLen = 0; // the bytes of a row that carry pixels
    int64_t RleSize = 0;    // run-length data to read
};

bool ChooseLayout(const TBmpHeader& h, TBmpLayout& layout) {
    const uint32_t c = h.Compression;
    // True-colour pixels are stored plain or described by masks; any other compression (RLE24,
    // embedded JPEG or PNG data) would be read as pixels that are not there.
    const bool plainOrMasks = c == kBmpRGB || c == kBmpBitFields || c == kBmpAlphaBitFields;
    switch (h.BitCount) {
    case 1: layout = TBmpLayout::Bits1; return c == kBmpRGB;
    case 4: layout = c == kBmpRLE4 ? TBmpLayout::Rle4 : TBmpLayout::Indices4; return c == kBmpRGB || c == kBmpRLE4;
    case 8: layout = c == kBmpRLE8 ? TBmpLayout::Rle8 : TBmpLayout::Indices8; return c == kBmpRGB || c == kBmpRLE8;
    case 16: layout = TBmpLayout::Bits16; return plainOrMasks;
    case 24: layout = TBmpLayout::Bits24; return plainOrMasks;
    case 32: layout = TBmpLayout::Bits32; return plainOrMasks;
    default: return false; // bit counts this reader has no decoding for
    }
}

// The reason a layout ChooseLayout refuses is not decoded.
std::string UndecodedLayout(const TBmpHeader& h) {
    const bool one = h.BitCount == 1;
    std::string what = "BMP: " + std::to_string(h.BitCount) + (one ? " bit" : " bits") + " per pixel";
    if (h.Compression != kBmpRGB) what += " with " + CompressionName(h.Compression, h.HeaderSize);
    return what + (one ? " is" : " are") + " not decoded";
}

// compressedSize: the bytes from the pixel data to the end of the bitmap (or the size field).
// False, with the reason, when the bitmap is not decoded.
// headerCut: the file ends inside the headers, whose missing fields read as zero.
bool PlanBmp(const TBmpHeader& h, int64_t available, int64_t compressedSize, bool headerCut, TProgressRec& progress,
             TBmpPlan& plan) {
    const int64_t height = h.Height < 0 ? -h.Height : h.Height;
    const std::string size = IESizeText(h.Width, height);
    if (h.Width <= 0 || height <= 0) {
        progress.Fail(
            ieFailCorrupt,
            "BMP: a size of " + size + " holds no pixels" + (headerCut ? " (the file ends inside its header)" : ""));
        return false;
    }
    if (h.Width > kIEMaxDimension || height > kIEMaxDimension) {
        progress.Fail(ieFailTooLarge, "BMP: a bitmap of " + size + " is larger than can be held");
        return false;
    }
    if (!ChooseLayout(h, plan.Layout)) {
        progress.NotDecoded(UndecodedLayout(h));
        return false;
    }
    plan.Width = static_cast<int>(h.Width);
    plan.Height = static_cast<int>(height);
    plan.TopDown = h.Height < 0;
    const auto rowLen = IECheckedRowLen(h.Width, h.BitCount, 1, 1, 4);
    const auto usedLen = IECheckedRowLen(h.Width, h.BitCount);
    if (!rowLen || !usedLen) {
        progress.Fail(ieFailTooLarge,
                      "BMP: a row of " + std::to_string(h.Width) + " pixels is larger than can be held");
        return false;
    }
    plan.FileRowLen = *rowLen;
    plan.UsedRowLen = *usedLen;
    if (plan.Layout == TBmpLayout::Rle4 || plan.Layout == TBmpLayout::Rle8) {
        // Runs start at the bottom row; a top-down bitmap cannot be run-length encoded. No ratio
        // of data to pixels applies: end-of-line and delta codes cover any area in a few bytes,
        // and the image-size and memory caps of the allocation bound the rest.
        if (plan.TopDown) {
            progress.Fail(ieFailCorrupt, "BMP: a top-down bitmap cannot be run-length encoded");
            return false;
        }
        plan.RleSize = compressedSize > 0 ? std::min(compressedSize, available) : available;
        return true;
    }
    // A file shorter than its rows is decoded from what it holds (the rows it lacks read as
    // zero bytes), unless the rows claimed are out of all proportion to the bytes there.
    auto needed = IECheckedMul(plan.FileRowLen, height - 1);
    if (needed) needed = IECheckedAdd(*needed, plan.UsedRowLen);
    if (needed && IEPlausibleSize(*needed, available)) return true;
    progress.Fail(ieFailCorrupt,
                  "BMP: the rows of " + size + " are more than the " + std::to_string(available) +
                      " bytes of pixel data can hold");
    return false;
}

// ---- decoding

// Each file row converted into its image row.
template <class Convert>
void ReadConvertedRows(TStream& stream, TIEBitmap& bitmap, const TBmpPlan& plan, TProgressRec& progress,
                       Convert convert) {
    IEReadRowsToImage(stream, bitmap, plan.Height, plan.FileRowLen, plan.UsedRowLen, plan.TopDown, progress, convert);
}

// 1- and 24-bit rows have the layout of an image row: read straight in.
void ReadDirectRows(TStream& stream, TIEBitmap& bitmap, const TBmpPlan& plan, TProgressRec& progress) {
    IEReadImageRows(stream, bitmap, plan.Height, plan.FileRowLen, plan.UsedRowLen, plan.TopDown, progress);
}

// The image shows bit 1 as white: a (black, white) table is the image's own, (white, black) its
// inverse; a table of other colours is not (a bit the table lacks takes entry 0). Without a table
// the bits are shown as they are.
enum class TBmpTwoColours { Plain, Inverted, Other };
TBmpTwoColours TwoColoursOf(const TIOParamsVals& params) {
    if (params.ColorMapCount < 1) return TBmpTwoColours::Plain;
    if (params.ColorMapCount < 2) return TBmpTwoColours::Other;
    constexpr TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
    const TRGB c0 = params.ColorMap[0], c1 = params.ColorMap[1];
    if (c0 == kBlack && c1 == kWhite) return TBmpTwoColours::Plain;
    if (c0 == kWhite && c1 == kBlack) return TBmpTwoColours::Inverted;
    return TBmpTwoColours::Other;
}

void DecodeBits1(TStream& stream, TIEBitmap& bitmap, const TBmpPlan& plan, const TIOParamsVals& params,
                 TProgressRec& progress) {
    if (TwoColoursOf(params) != TBmpTwoColours::Inverted) {
        ReadDirectRows(stream, bitmap, plan, progress);
        return;
    }
    const int64_t rowLen = std::min<int64_t>(plan.FileRowLen, bitmap.GetRowLen());
    ReadConvertedRows(stream, bitmap, plan, progress, [rowLen](const uint8_t* src, uint8_t* dst) {
        for (int64_t i = 0; i < rowLen; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    });
}

void DecodeBits16(TStream& stream, TIEBitmap& bitmap, const TBmpPlan& plan, const TBmpHeader& h,
                  TProgressRec& progress) {
    const int w = plan.Width;
    // All-zero masks describe no channel at all: the masks of compression 0 apply.
    const uint32_t* masks = h.HasMasks && (h.Masks[0] | h.Masks[1] | h.Masks[2]) != 0 ? h.Masks : kBmpMasks555;
    if (SameMasks(masks, kBmpMasks555))
        ReadConvertedRows(stream, bitmap, plan, progress,
                          [w](const uint8_t* src, uint8_t* dst) { IERGB555ToBGR(src, w, false, dst); });
    else if (SameMasks(masks, kBmpMasks565))
        ReadConvertedRows(stream, bitmap, plan, progress,
                          [w](const uint8_t* src, uint8_t* dst) { IERGB565ToBGR(src, w, false, dst); });
    else {
        const TBmpBitFields fields(masks);
        ReadConvertedRows(stream, bitmap, plan, progress,
                          [&](const uint8_t* src, uint8_t* dst) { fields.ToBGR<2>(src, w, dst); });
    }
}

void DecodeBits32(TStream& stream, TIEBitmap& bitmap, const TBmpPlan& plan, const TBmpHeader& h,
                  TProgressRec& progress) {
    const int w = plan.Width;
    if (h.HasMasks && !SameMasks(h.Masks, kBmpMasksBGRX) && (h.Masks[0] | h.Masks[1] | h.Masks[2]) != 0) {
        const TBmpBitFields fields(h.Masks);
        ReadConvertedRows(stream, bitmap, plan, progress,
                          [&](const uint8_t* src, uint8_t* dst) { fields.ToBGR<4>(src, w, dst); });
    } else {
        ReadConvertedRows(stream, bitmap, plan, progress,
                          [w](const uint8_t* src, uint8_t* dst) { IEBGRXToBGR(src, w, dst); });
    }
}

// ---- run-length data

// The runs are decoded in two passes. The first, sequential by nature, writes one palette index
// a pixel into the last Width bytes of each image row (a 24-bit row holds three times as many);
// rows are only ever left upwards, so each is finished when the runs leave it. The second expands
// every row's indices through the palette from the row's start, in bands side by side: a pixel
// written never reaches an index not yet read. Pixels the runs pass over (skipped by deltas,
// early line ends and the end of the data) keep index 0, so they show entry 0 of the palette.
class TBmpRleOutput {
public:
    explicit TBmpRleOutput(TIEBitmap& bitmap)
        : fBitmap(bitmap),
          fWidth(bitmap.GetWidth()),
          fTail(int64_t(bitmap.GetRowLen()) - fWidth),
          fRow(bitmap.GetHeight() - 1),
          fCursor(Indices(fRow), fWidth, 1) {}

    // The index bytes of an image row.
    uint8_t* Indices(int row) { return fBitmap.GetScanLine(row) + fTail; }
    TIERowCursor& Cursor() { return fCursor; }
    int Row() const { return fRow; }
    // Pixels of the image still ahead of the write position.
    bool PixelsAhead() const { return fRow > 0 || !fCursor.Full(); }

    // A run of n pixels of index c. Most runs are short: where the row has room, kRunStore bytes
    // are stored at once and the bytes past the run's end left as dirty, for the next run to
    // cover or Settle to clear.
    void Run(uint8_t c, int64_t n) {
        if (fCursor.Remaining() >= kRunStore) {
            const uint64_t word = uint64_t(c) * 0x0101010101010101u;
            uint8_t* d = fCursor.Row() + fCursor.X();
            for (int i = 0; i < kRunStore; i += 8) std::memcpy(d + i, &word, 8);
            fDirty = true;
            if (n <= kRunStore) {
                fCursor.Skip(n);
                return;
            }
        }
        fCursor.Fill(&c, n);
    }
    // Index 0 back over the bytes a short run stored past its end.
    void Settle() {
        if (!fDirty) return;
        std::memset(fCursor.Row() + fCursor.X(), 0,
                    static_cast<size_t>(std::min<int64_t>(kRunStore, fCursor.Remaining())));
        fDirty = false;
    }
    // Moves dx pixels right in this row.
    void Pass(int64_t dx) {
        Settle();
        fCursor.Skip(dx);
    }
    // Moves dy rows up, to the start of the row or to the same column; false when that leaves
    // the image.
    bool Up(int dy, bool sameColumn) {
        Settle();
        const int64_t x = fCursor.X();
        fRow -= dy;
        if (fRow < 0) return false;
        fCursor.Reset(Indices(fRow));
        if (sameColumn) Pass(x);
        return true;
    }

private:
    static constexpr int64_t kRunStore = 32;
    TIEBitmap& fBitmap;
    int fWidth;
    int64_t fTail;
    int fRow;
    TIERowCursor fCursor;
    bool fDirty = false;
};

// RLE8 and RLE4 as the published format defines them, to one index a pixel. Writes stay inside
// the current row; the row index only decreases, so the loop ends with the data, an end code or
// the top row. Returns true when the data ended before an end code while pixels of the image
// were still ahead.
template <bool Rle4>
bool DecodeRleCodes(const uint8_t* data, int64_t size, TBmpRleOutput& out, TProgressRec& progress) {
    const int height = out.Row() + 1;
    TIERowCursor& cur = out.Cursor();
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    while (end - p >= 2) {
        const uint8_t n = p[0];
        const uint8_t c = p[1];
        p += 2;
        if (n != 0) { // encoded run
            if (Rle4) {
                cur.Write(n, [&](uint8_t* dst, int64_t k) {
                    for (int64_t i = 0; i < k; ++i) dst[i] = (i & 1) ? c & 0x0F : c >> 4;
                });
            } else {
                out.Run(c, n);
            }
        } else if (c == 0) { // end of line
            if (!out.Up(1, false)) return false;
            if (progress.Step(height - out.Row())) return false;
        } else if (c == 1) { // end of bitmap
            return false;
        } else if (c == 2) { // delta
            if (end - p < 2) return out.PixelsAhead();
            const int dx = p[0], dy = p[1];
            p += 2;
            if (dy != 0 && !out.Up(dy, true)) return false;
            out.Pass(dx);
        } else { // absolute run of c indices, padded to an even byte count
            const int64_t bytes = Rle4 ? (int64_t(c) + 1) / 2 : c;
            const int64_t avail = std::min<int64_t>(bytes, end - p);
            const int64_t pixels = Rle4 ? std::min<int64_t>(c, avail * 2) : avail;
            if (Rle4)
                cur.Write(pixels, [&](uint8_t* dst, int64_t k) { IEUnpackSamples(p, 4, k, dst); });
            else
                cur.Copy(p, pixels);
            const bool cut = bytes + (bytes & 1) > end - p;
            if (cut) return out.PixelsAhead();
            p += bytes + (bytes & 1);
        }
    }
    return out.PixelsAhead();
}

// The second pass: every row's indices to blue, green, red.
void ExpandRleIndices(TIEBitmap& bitmap, const TIEPalette256& pal) {
    const int width = bitmap.GetWidth();
    const int64_t tail = int64_t(bitmap.GetRowLen()) - width;
    const int64_t height = bitmap.GetHeight();
    auto expand = [&](int64_t from, int64_t to) {
        for (int64_t y = from; y < to; ++y) {
            uint8_t* row = bitmap.GetScanLine(static_cast<int>(y));
            IEIndicesToBGR(row + tail, 8, width, pal, row);
        }
    };
    // A temporary file's rows are mapped one view at a time: one thread walks them.
    if (bitmap.GetLocation() == ieFile)
        expand(0, height);
    else
        IERunInBands(height, IEBandsFor(height * bitmap.GetRowLen()), expand);
}

// Up to size bytes from the stream, gathered piece by piece.
std::vector<uint8_t> ReadRleData(TStream& stream, int64_t size) {
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(std::min(size, kBmpRleReadPiece)));
    while (int64_t(data.size()) < size) {
        const int64_t have = int64_t(data.size());
        const int64_t want = std::min(kBmpRleReadPiece, size - have);
        data.resize(static_cast<size_t>(have + want));
        const int64_t got = IEReadPadded(stream, data.data() + have, want);
        data.resize(static_cast<size_t>(have + got));
        if (got < want) break;
    }
    return data;
}

void DecodeRle(TStream& stream, TIEBitmap& bitmap, const TBmpPlan& plan, int64_t available, const TIOParamsVals& params,
               TProgressRec& progress) {
    if (progress.Aborted()) return;
    const std::vector<uint8_t> data = ReadRleData(stream, plan.RleSize);
    const int64_t got = int64_t(data.size());
    // A fresh heap or file store is zero-filled, its indices 0 already; a platform bitmap may
    // hold anything.
    if (bitmap.GetLocation() == ieTBitmap)
        for (int y = 0; y < plan.Height; ++y)
            std::memset(bitmap.GetScanLine(y) + bitmap.GetRowLen() - plan.Width, 0, static_cast<size_t>(plan.Width));
    TBmpRleOutput out(bitmap);
    const bool ranOut = plan.Layout == TBmpLayout::Rle4 ? DecodeRleCodes<true>(data.data(), got, out, progress)
                                                        : DecodeRleCodes<false>(data.data(), got, out, progress);
    if (out.Row() >= 0) out.Settle();
    ExpandRleIndices(bitmap, TIEPalette256(params.ColorMap, params.ColorMapCount));
    // Data that ran out where the stream ended, or where it delivered less than it held when the
    // read began, are cut; data cut short by the size field, not by the stream, are a broken header.
    if (ranOut && (got < plan.RleSize || plan.RleSize >= available)) progress.MarkTruncated();
}

void DecodeBmp(TStream& stream, TIEBitmap& bitmap, const TBmpHeader& h, const TBmpPlan& plan, int64_t available,
               const TIOParamsVals& params, TProgressRec& progress) {
    // Every layout but run-length data writes each row of the image itself.
    const bool runLength = plan.Layout == TBmpLayout::Rle4 || plan.Layout == TBmpLayout::Rle8;
    const TIEPixelFormat format = plan.Layout == TBmpLayout::Bits1 ? ie1g : ie24RGB;
    if (!(runLength ? IEAllocateImage : IEAllocateImageForBands)(bitmap, plan.Width, plan.Height, format, progress,
                                                                 "BMP"))
        return;
    progress.PerUnit = 100.0 / static_cast<double>(plan.Height);
    const int w = plan.Width;
    switch (plan.Layout) {
    case TBmpLayout::Bits1: DecodeBits1(stream, bitmap, plan, params, progress); break;
    case TBmpLayout::Bits1Colour:
    case TBmpLayout::Indices4:
    case TBmpLayout::Indices8: {
        const TIEPalette256 pal(params.ColorMap, params.ColorMapCount);
        const int bits = plan.Layout == TBmpLayout::Bits1Colour ? 1 : plan.Layout == TBmpLayout::Indices4 ? 4 : 8;
        ReadConvertedRows(stream, bitmap, plan, progress,
                          [&](const uint8_t* src, uint8_t* dst) { IEIndicesToBGR(src, bits, w, pal, dst); });
        break;
    }
    case TBmpLayout::Rle4:
    case TBmpLayout::Rle8: DecodeRle(stream, bitmap, plan, available, params, progress); break;
    case TBmpLayout::Bits16: DecodeBits16(stream, bitmap, plan, h, progress); break;
    case TBmpLayout::Bits24: ReadDirectRows(stream, bitmap, plan, progress); break;
    case TBmpLayout::Bits32: DecodeBits32(stream, bitmap, plan, h, progress); break;
    }
}

} // namespace

void BMPReadStream(TStream& stream, TIEBitmap& bitmap, int64_t length, TIOParamsVals& params, TProgressRec& progress,
                   bool preview) {
    const int64_t start = stream.GetPosition();
    TBmpHeader h;
    if (!ReadBmpHeader(stream, length, params, h)) {
        IEFailSignature(progress, std::max<int64_t>(0, stream.GetSize() - start), "BMP",
                        "the file does not begin with \"BM\"");
        return;
    }
    if (h.PixelOffset != 0) stream.SetPosition(start + h.PixelOffset);
    const int64_t dataPos = stream.GetPosition();
    // Everything from the pixel data to the end of the bitmap, else the size field.
    const int64_t compressedSize = length > 0 ? length - (dataPos - start) : h.ImageSize;
    if (preview) return;

    const int64_t available = std::max<int64_t>(0, stream.GetSize() - dataPos);
    TBmpPlan plan;
    const bool headerCut = stream.GetSize() - start < kBmpFileHeaderSize + int64_t(h.HeaderSize);
    if (!PlanBmp(h, available, compressedSize, headerCut, progress, plan)) return;
    // Two colours other than black and white are shown as the table gives them, in true colour.
    if (plan.Layout == TBmpLayout::Bits1 && TwoColoursOf(params) == TBmpTwoColours::Other)
        plan.Layout = TBmpLayout::Bits1Colour;
    DecodeBmp(stream, bitmap, h, plan, available, params, progress);
}

} // namespace corvane
