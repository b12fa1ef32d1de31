#include "formats/bmpfilt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/iebytes.h"

namespace corvane {

namespace {

constexpr uint16_t kBmpSignature = 0x4D42;   // "BM"
constexpr int kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpCoreHeaderSize = 12;   // OS/2 1.x
constexpr uint32_t kBmpInfoHeaderSize = 40;   // Windows 3.x
constexpr uint32_t kBmpOS2V2HeaderSize = 64;  // OS/2 2.x
constexpr uint32_t kBmpHeaderReadSize = 64;   // what is kept of any header
// From this size on (all but OS/2 2.x) the colour masks are fields of the header itself.
constexpr uint32_t kBmpV2HeaderSize = 52;
constexpr int kBmpMasksOffset = 40;
constexpr int kBmpAlphaMaskSize = 4;
constexpr int kBmpMaxPalette = 256;

enum : uint32_t { kBmpRGB = 0, kBmpRLE8 = 1, kBmpRLE4 = 2, kBmpBitFields = 3, kBmpAlphaBitFields = 6 };

// 16-bit pixels without masks are 5-5-5.
constexpr uint32_t kBmpDefaultMasks16[3] = {0x7C00, 0x03E0, 0x001F};

// Converting paths read this much of the pixel block at a time.
constexpr int64_t kBmpReadBlock = 1 << 20;
// An encoded run of two bytes yields at most 255 pixels; deltas and line ends can skip more, so a
// small floor keeps tiny bitmaps that skip most of their area.
constexpr int64_t kBmpRlePixelsPerByte = 128;
constexpr int64_t kBmpRleMinPixels = 1 << 20;
// A truncated uncompressed file is still read when its rows need at most this many times the
// bytes it holds, or at most the floor below.
constexpr int64_t kBmpTruncatedFactor = 16;
constexpr int64_t kBmpTruncatedMinBytes = 1 << 22;

// One colour channel of a bit-field pixel: the lowest run of ones of the mask, widened to or
// narrowed from 8 bits by a shift.
struct TBmpChannel {
    int Shift = 0;
    uint32_t RunMask = 0;
    int Widen = 0;    // left shift when the run is shorter than 8 bits
    int Narrow = 0;   // right shift when it is longer

    explicit TBmpChannel(uint32_t mask) {
        if (mask == 0) return;
        Shift = __builtin_ctz(mask);
        int len = 0;
        while (len < 32 - Shift && ((mask >> (Shift + len)) & 1u)) ++len;
        RunMask = len >= 32 ? 0xFFFFFFFFu : (1u << len) - 1;
        if (len < 8) Widen = 8 - len;
        else Narrow = len - 8;
    }
    uint8_t Get(uint32_t p) const {
        const uint32_t v = (p >> Shift) & RunMask;
        return static_cast<uint8_t>(((v << Widen) >> Narrow) & 0xFF);
    }
};

struct TBmpHeader {
    uint32_t HeaderSize = 0;
    int64_t Width = 0;
    int64_t Height = 0;
    int BitCount = 0;
    uint32_t Compression = kBmpRGB;
    uint32_t ImageSize = 0;
    uint32_t Masks[3] = {0, 0, 0};
    bool HasMasks = false;
};

// The palette as a full lookup table. Indices the file's table does not cover take entry 0, the
// colour the run-length paths also give to pixels no run reaches (black without any table).
struct TBmpPalette {
    TRGB Entries[kBmpMaxPalette] = {};
    explicit TBmpPalette(const TIOParamsVals& params) {
        const int n = params.ColorMap ? std::min(params.ColorMapCount, kBmpMaxPalette) : 0;
        for (int i = 0; i < n; ++i) Entries[i] = params.ColorMap[i];
        for (int i = std::max(n, 1); i < kBmpMaxPalette; ++i) Entries[i] = Entries[0];
    }
};

inline void PutRGB(uint8_t* dst, TRGB c) {
    dst[0] = c.b;
    dst[1] = c.g;
    dst[2] = c.r;
}

// ---- row converters: one file row to one ie24RGB row

void ConvertRow4(const uint8_t* src, uint8_t* dst, int width, const TBmpPalette& pal) {
    int x = 0;
    for (; x + 1 < width; x += 2, ++src, dst += 6) {
        PutRGB(dst, pal.Entries[*src >> 4]);
        PutRGB(dst + 3, pal.Entries[*src & 0x0F]);
    }
    if (x < width) PutRGB(dst, pal.Entries[*src >> 4]);
}

void ConvertRow8(const uint8_t* src, uint8_t* dst, int width, const TBmpPalette& pal) {
    for (int x = 0; x < width; ++x, dst += 3) PutRGB(dst, pal.Entries[src[x]]);
}

struct TBmpBitFields {
    TBmpChannel R, G, B;
    TBmpBitFields(const uint32_t* masks) : R(masks[0]), G(masks[1]), B(masks[2]) {}
};

void ConvertRow16(const uint8_t* src, uint8_t* dst, int width, const TBmpBitFields& f) {
    for (int x = 0; x < width; ++x, src += 2, dst += 3) {
        const uint32_t p = uint32_t(src[0]) | (uint32_t(src[1]) << 8);
        dst[0] = f.B.Get(p);
        dst[1] = f.G.Get(p);
        dst[2] = f.R.Get(p);
    }
}

void ConvertRow32(const uint8_t* src, uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void ConvertRow32BitFields(const uint8_t* src, uint8_t* dst, int width, const TBmpBitFields& f) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        const uint32_t p = uint32_t(src[0]) | (uint32_t(src[1]) << 8) | (uint32_t(src[2]) << 16) |
                           (uint32_t(src[3]) << 24);
        dst[0] = f.B.Get(p);
        dst[1] = f.G.Get(p);
        dst[2] = f.R.Get(p);
    }
}

// The masks of ordinary 32-bit pixels: blue, green, red, then an unused byte.
bool IsPlainBgrx(const uint32_t* m) { return m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF; }

// ---- the row loops

// Image row of the k-th row in file order.
inline int ImageRow(int64_t k, int64_t height, bool topDown) {
    return static_cast<int>(topDown ? k : height - 1 - k);
}

// 1- and 24-bit rows have the layout of an image row: read straight in.
void ReadDirectRows(TStream& stream, TIEBitmap& bitmap, int64_t height, int64_t fileRowLen, bool topDown,
                    TProgressRec& progress) {
    const int64_t copyLen = std::min<int64_t>(fileRowLen, bitmap.GetRowLen());
    // Without a progress event nothing can stop the loop midway: read the rows of a bottom-up
    // heap image (the file's own row order) in one piece.
    if (!progress.ProgressEvent && !progress.Aborted() && !topDown && copyLen == fileRowLen &&
        bitmap.GetLocation() == ieMemory && height > 1) {
        uint8_t* first = bitmap.GetScanLine(static_cast<int>(height - 1));
        uint8_t* last = bitmap.GetScanLine(0);
        if (last == first + (height - 1) * fileRowLen) {
            IEReadPadded(stream, first, height * fileRowLen);
            return;
        }
    }
    for (int64_t k = 0; k < height; ++k) {
        if (progress.Step(k)) return;
        uint8_t* row = bitmap.GetScanLine(ImageRow(k, height, topDown));
        IEReadPadded(stream, row, copyLen);
        if (copyLen < fileRowLen) stream.Seek(fileRowLen - copyLen, TSeekOrigin::soCurrent);
    }
}

// Every other uncompressed layout: blocks of file rows, each row converted into its image row.
template <class Convert>
void ReadConvertedRows(TStream& stream, TIEBitmap& bitmap, int64_t height, int64_t fileRowLen, bool topDown,
                       TProgressRec& progress, Convert convert) {
    const int64_t rowsPerBlock = std::max<int64_t>(1, kBmpReadBlock / fileRowLen);
    std::vector<uint8_t> block(static_cast<size_t>(std::min(rowsPerBlock, height) * fileRowLen));
    for (int64_t k = 0; k < height;) {
        const int64_t rows = std::min(rowsPerBlock, height - k);
        IEReadPadded(stream, block.data(), rows * fileRowLen);
        for (int64_t i = 0; i < rows; ++i, ++k) {
            if (progress.Step(k)) return;
            convert(block.data() + i * fileRowLen, bitmap.GetScanLine(ImageRow(k, height, topDown)));
        }
    }
}

// ---- run-length data

// RLE8 and RLE4 as the published format defines them. Writes stay inside the current row; the
// row index only decreases, so the loop ends with the data, an end code or the top row.
// Returns true when the data ended before an end code while pixels of the image were still ahead.
template <bool Rle4>
bool DecodeRle(const uint8_t* data, int64_t size, TIEBitmap& bitmap, int width, int height,
               const TBmpPalette& pal, TProgressRec& progress) {
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    int row = height - 1;
    uint8_t* line = bitmap.GetScanLine(row);
    int x = 0;   // may pass the width (then nothing more is written in this row), never beyond it
    auto advance = [&](int64_t n) { x = static_cast<int>(std::min<int64_t>(int64_t(x) + n, width)); };
    // Data that stop at the end of the top row lack only their end code.
    auto pixelsAhead = [&] { return row > 0 || x < width; };

    while (end - p >= 2) {
        const uint8_t n = p[0];
        const uint8_t c = p[1];
        p += 2;
        if (n != 0) {
            const int count = std::min<int>(n, width - x);
            uint8_t* dst = line + int64_t(x) * 3;
            if (Rle4) {
                const TRGB hi = pal.Entries[c >> 4], lo = pal.Entries[c & 0x0F];
                for (int i = 0; i < count; ++i, dst += 3) PutRGB(dst, (i & 1) ? lo : hi);
            } else {
                const TRGB col = pal.Entries[c];
                for (int i = 0; i < count; ++i, dst += 3) PutRGB(dst, col);
            }
            advance(n);
        } else if (c == 0) {   // end of line
            if (--row < 0) return false;
            line = bitmap.GetScanLine(row);
            x = 0;
            if (progress.Step(height - row)) return false;
        } else if (c == 1) {   // end of bitmap
            return false;
        } else if (c == 2) {   // delta
            if (end - p < 2) return pixelsAhead();
            const int dx = p[0], dy = p[1];
            p += 2;
            if (dy != 0) {
                row -= dy;
                if (row < 0) return false;
                line = bitmap.GetScanLine(row);
            }
            advance(dx);
        } else {               // absolute run of c indices, padded to an even byte count
            const int64_t bytes = Rle4 ? (int64_t(c) + 1) / 2 : c;
            const int64_t avail = std::min<int64_t>(bytes, end - p);
            const int pixels = static_cast<int>(std::min<int64_t>(Rle4 ? std::min<int64_t>(c, avail * 2) : avail,
                                                                  width - x));
            uint8_t* dst = line + int64_t(x) * 3;
            for (int i = 0; i < pixels; ++i, dst += 3) {
                const uint8_t idx = Rle4 ? ((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i];
                PutRGB(dst, pal.Entries[idx]);
            }
            const bool cut = bytes + (bytes & 1) > end - p;
            advance(cut ? pixels : c);
            if (cut) return pixelsAhead();
            p += bytes + (bytes & 1);
        }
    }
    return pixelsAhead();
}

void SetSampleFields(TIOParamsVals& params, int bitCount) {
    switch (bitCount) {
    case 1: params.BitsPerSample = 1; params.SamplesPerPixel = 1; break;
    case 4: params.BitsPerSample = 4; params.SamplesPerPixel = 1; break;
    case 8: params.BitsPerSample = 8; params.SamplesPerPixel = 1; break;
    case 16: params.BitsPerSample = 5; params.SamplesPerPixel = 3; break;
    case 24:
    case 32: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    default: break;
    }
}

int DpiFromPpm(int32_t ppm, int systemDpi) {
    const int dpi = PixelsPerMeterToDpi(ppm);
    return dpi > 0 ? dpi : systemDpi;
}

// Reads count palette entries of entrySize bytes (blue, green, red[, reserved]).
void ReadColorTable(TStream& stream, TIOParamsVals& params, int count, int entrySize) {
    if (count <= 0) return;
    uint8_t raw[kBmpMaxPalette * 4];
    IEReadPadded(stream, raw, int64_t(count) * entrySize);
    TRGB colors[kBmpMaxPalette];
    for (int i = 0; i < count; ++i) colors[i] = TRGB{raw[i * entrySize], raw[i * entrySize + 1], raw[i * entrySize + 2]};
    params.SetColorMap(colors, count);
}

void ReadMasks(TStream& stream, TBmpHeader& h) {
    uint8_t raw[12];
    IEReadPadded(stream, raw, sizeof raw);
    TIEByteReader r(raw, sizeof raw);
    for (uint32_t& m : h.Masks) m = r.U32LE();
    h.HasMasks = true;
}

} // namespace

void BMPReadStream(TStream& stream, TIEBitmap& bitmap, int64_t length, TIOParamsVals& params,
                   TProgressRec& progress, bool preview) {
    const int64_t start = stream.GetPosition();
    uint8_t fileHeader[kBmpFileHeaderSize];
    IEReadPadded(stream, fileHeader, kBmpFileHeaderSize);
    TIEByteReader fh(fileHeader, kBmpFileHeaderSize);
    const uint16_t signature = fh.U16LE();
    const uint32_t fileSize = fh.U32LE();
    fh.Skip(4);
    const uint32_t pixelOffset = fh.U32LE();
    if (length <= 0 && fileSize > 0) length = fileSize;
    if (signature != kBmpSignature) {
        progress.Abort();
        return;
    }

    TBmpHeader h;
    uint8_t sizeField[4];
    IEReadPadded(stream, sizeField, 4);
    h.HeaderSize = TIEByteReader(sizeField, 4).U32LE();
    stream.Seek(-4, TSeekOrigin::soCurrent);
    params.FreeColorMap();

    if (h.HeaderSize == kBmpCoreHeaderSize) {
        uint8_t raw[kBmpCoreHeaderSize];
        IEReadPadded(stream, raw, sizeof raw);
        TIEByteReader r(raw, sizeof raw);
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
    } else {
        uint8_t raw[kBmpHeaderReadSize] = {};
        const uint32_t kept = std::min(h.HeaderSize, kBmpHeaderReadSize);
        IEReadPadded(stream, raw, kept);
        if (h.HeaderSize > kBmpHeaderReadSize) stream.Seek(int64_t(h.HeaderSize) - kBmpHeaderReadSize, TSeekOrigin::soCurrent);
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
        params.BMP_Version = h.HeaderSize == kBmpInfoHeaderSize    ? ioBMP_BM3
                             : h.HeaderSize == kBmpOS2V2HeaderSize ? ioBMP_BMOS2V2
                                                                   : ioBMP_BM;
        // A top-down bitmap (negative height) is reported by its height in pixels.
        params.Width = static_cast<int>(h.Width);
        params.Height = static_cast<int>(h.Height < 0 ? -h.Height : h.Height);
        params.DpiX = DpiFromPpm(ppmX, gSystemDPIX);
        params.DpiY = DpiFromPpm(ppmY, gSystemDPIY);

        // Alpha bit fields (6) carry a fourth mask after the three colour masks; it is not used.
        const bool bitFields = h.Compression == kBmpBitFields || h.Compression == kBmpAlphaBitFields;
        if (bitFields && h.HeaderSize >= kBmpV2HeaderSize && h.HeaderSize != kBmpOS2V2HeaderSize) {
            TIEByteReader m(raw + kBmpMasksOffset, 12);
            for (uint32_t& mask : h.Masks) mask = m.U32LE();
            h.HasMasks = true;
        } else if (bitFields && h.HeaderSize == kBmpInfoHeaderSize) {
            // With the 3.x header the masks sit between the header and the colour table; alpha
            // bit fields add a fourth.
            ReadMasks(stream, h);
            if (h.Compression == kBmpAlphaBitFields) stream.Seek(kBmpAlphaMaskSize, TSeekOrigin::soCurrent);
        }
        if (colorsUsed > kBmpMaxPalette) colorsUsed = 0;
        const int tableCount = colorsUsed > 0 ? int(colorsUsed) : h.BitCount <= 8 ? (1 << h.BitCount) : 0;
        ReadColorTable(stream, params, tableCount, 4);
        if (bitFields && !h.HasMasks) ReadMasks(stream, h);
    }

    if (h.Compression == kBmpRGB || h.Compression == kBmpBitFields) params.BMP_Compression = ioBMP_UNCOMPRESSED;
    else if (h.Compression == kBmpRLE8 || h.Compression == kBmpRLE4) params.BMP_Compression = ioBMP_RLE;
    SetSampleFields(params, h.BitCount);

    if (pixelOffset != 0) stream.SetPosition(start + pixelOffset);
    const int64_t dataPos = stream.GetPosition();
    int64_t compressedSize = h.ImageSize;
    if (length > 0) compressedSize = length - (dataPos - start);
    if (preview) return;

    // ---- validation against what the stream holds, before anything is allocated
    const bool topDown = h.Height < 0;
    const int64_t height = topDown ? -h.Height : h.Height;
    const int64_t width = h.Width;
    if (width <= 0 || height <= 0 || width > kIEMaxDimension || height > kIEMaxDimension) {
        progress.Abort();
        return;
    }
    const int64_t available = std::max<int64_t>(0, stream.GetSize() - dataPos);
    const bool rle8 = h.BitCount == 8 && h.Compression == kBmpRLE8;
    const bool rle4 = h.BitCount == 4 && h.Compression == kBmpRLE4;
    const bool uncompressed4or8 = (h.BitCount == 4 || h.BitCount == 8) && h.Compression == kBmpRGB;
    // True-colour pixels are stored plain or described by masks; any other compression (RLE24,
    // embedded JPEG or PNG data) would be read as pixels that are not there.
    const bool trueColour = (h.BitCount == 16 || h.BitCount == 24 || h.BitCount == 32) &&
                            (h.Compression == kBmpRGB || h.Compression == kBmpBitFields ||
                             h.Compression == kBmpAlphaBitFields);
    const bool known = rle8 || rle4 || uncompressed4or8 || (h.BitCount == 1 && h.Compression == kBmpRGB) || trueColour;
    if (!known) {
        // Bit counts and compressions this reader has no decoding for.
        progress.Abort();
        return;
    }

    const int64_t fileRowLen = IERowLen(width, h.BitCount);
    int64_t rleSize = 0;
    bool complete = true;
    if (rle8 || rle4) {
        // Run-length data expand by a bounded factor: a header asking for more pixels than the
        // data can describe is broken.
        if (topDown) {
            progress.Abort();
            return;
        }
        rleSize = compressedSize > 0 ? std::min(compressedSize, available) : available;
        const auto area = IECheckedMul(width, height);
        const auto reach = IECheckedMul(rleSize, kBmpRlePixelsPerByte);
        if (!area || !reach || *area > std::max(*reach, kBmpRleMinPixels)) {
            progress.Abort();
            return;
        }
    } else {
        // A file shorter than its rows is decoded from what it holds (the rows it lacks read as
        // zero bytes), unless the rows claimed are out of all proportion to the bytes there.
        const auto body = IECheckedMul(fileRowLen, height - 1);
        const int64_t lastRow = (width * h.BitCount + 7) / 8;
        complete = body && *body + lastRow <= available;
        const bool plausible = body && available > 0 &&
                               *body + lastRow <= std::max(available * kBmpTruncatedFactor, kBmpTruncatedMinBytes);
        if (!complete && !plausible) {
            progress.Abort();
            return;
        }
    }

    bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), h.BitCount == 1 ? ie1g : ie24RGB);
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != height) {
        progress.Abort();
        return;
    }
    progress.PerUnit = 100.0 / static_cast<double>(height);
    const int w = static_cast<int>(width);

    if (rle8 || rle4) {
        std::vector<uint8_t> data(static_cast<size_t>(rleSize));
        const int64_t got = IEReadPadded(stream, data.data(), rleSize);
        const TBmpPalette pal(params);
        // Pixels the runs never reach (skipped by deltas or early line ends) show colour 0.
        for (int y = 0; y < height; ++y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            for (int x = 0; x < w; ++x, dst += 3) PutRGB(dst, pal.Entries[0]);
        }
        const bool ranOut = rle8 ? DecodeRle<false>(data.data(), got, bitmap, w, static_cast<int>(height), pal, progress)
                                 : DecodeRle<true>(data.data(), got, bitmap, w, static_cast<int>(height), pal, progress);
        // Data cut short by the size field, not by the end of the stream, are a broken header.
        if (ranOut && got >= available) progress.MarkTruncated();
        return;
    }

    switch (h.BitCount) {
    case 1: {
        ReadDirectRows(stream, bitmap, height, fileRowLen, topDown, progress);
        // The image shows bit 1 as white; a (white, black) table says the opposite.
        if (params.ColorMapCount == 2 && params.ColorMap[0] == TRGB{255, 255, 255} && params.ColorMap[1] == TRGB{0, 0, 0}) {
            const int rowLen = bitmap.GetRowLen();
            for (int y = 0; y < height; ++y) {
                uint8_t* row = bitmap.GetScanLine(y);
                for (int i = 0; i < rowLen; ++i) row[i] = static_cast<uint8_t>(~row[i]);
            }
        }
        break;
    }
    case 4: {
        const TBmpPalette pal(params);
        ReadConvertedRows(stream, bitmap, height, fileRowLen, topDown, progress,
                          [&](const uint8_t* src, uint8_t* dst) { ConvertRow4(src, dst, w, pal); });
        break;
    }
    case 8: {
        const TBmpPalette pal(params);
        ReadConvertedRows(stream, bitmap, height, fileRowLen, topDown, progress,
                          [&](const uint8_t* src, uint8_t* dst) { ConvertRow8(src, dst, w, pal); });
        break;
    }
    case 16: {
        const bool useMasks = h.HasMasks && (h.Masks[0] | h.Masks[1] | h.Masks[2]) != 0;
        const TBmpBitFields fields(useMasks ? h.Masks : kBmpDefaultMasks16);
        ReadConvertedRows(stream, bitmap, height, fileRowLen, topDown, progress,
                          [&](const uint8_t* src, uint8_t* dst) { ConvertRow16(src, dst, w, fields); });
        break;
    }
    case 24:
        ReadDirectRows(stream, bitmap, height, fileRowLen, topDown, progress);
        break;
    case 32: {
        if (h.HasMasks && !IsPlainBgrx(h.Masks) && (h.Masks[0] | h.Masks[1] | h.Masks[2]) != 0) {
            const TBmpBitFields fields(h.Masks);
            ReadConvertedRows(stream, bitmap, height, fileRowLen, topDown, progress,
                              [&](const uint8_t* src, uint8_t* dst) { ConvertRow32BitFields(src, dst, w, fields); });
        } else {
            ReadConvertedRows(stream, bitmap, height, fileRowLen, topDown, progress,
                              [&](const uint8_t* src, uint8_t* dst) { ConvertRow32(src, dst, w); });
        }
        break;
    }
    default: break;
    }
    // The rows the stream lacked were read as zero bytes.
    if (!complete && !progress.Aborted()) progress.MarkTruncated();
}

} // namespace corvane
