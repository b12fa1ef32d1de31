#include "formats/icocur/ieicocur.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/bmp/bmpfilt.h"
#include "formats/png/pngfilt.h"
#include "image/iebits1.h"
#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {
constexpr int kIconDirHeaderSize = 6;
constexpr int kIconDirEntrySize = 16;
constexpr uint16_t kIconTypeIcon = 1;
constexpr uint16_t kIconTypeCursor = 2;
// A file whose first word is the bitmap signature is a BMP saved under an icon's name.
constexpr uint16_t kBmpSignatureWord = 0x4D42; // "BM"
constexpr int kIconInfoHeaderSize = 40;
// Header sizes at or above this take precedence over an entry of another width.
constexpr int32_t kIconHeaderSizeLimit = 2048;
// A directory colour count of 255 stands for a full 8-bit table.
constexpr int kCursorColorCountFull = 255;
constexpr int kIconColorEntrySize = 4;
const TRGB kWhite{255, 255, 255};

bool TryIconDirectory(TStream& stream, uint16_t wantedType) {
    const int64_t start = stream.GetPosition();
    const int64_t size = stream.GetSize() - start;
    bool ok = false;
    if (size > 22) {
        uint8_t head[kIconDirHeaderSize];
        TIEByteReader h = IEReadHeader(stream, head, sizeof head);
        const uint16_t reserved = h.U16LE();
        const uint16_t type = h.U16LE();
        const uint16_t count = h.U16LE();
        // A directory longer than the stream cannot be an icon's.
        const int64_t dirBytes = int64_t(count) * kIconDirEntrySize;
        if (reserved == 0 && type == wantedType && count != 0 && dirBytes <= size - kIconDirHeaderSize) {
            std::vector<uint8_t> dir(size_t(count) * kIconDirEntrySize);
            TIEByteReader d = IEReadHeader(stream, dir.data(), static_cast<int64_t>(dir.size()));
            ok = true;
            for (int i = 0; i < count && ok; ++i) {
                d.Skip(3);
                const uint8_t entryReserved = d.U8();
                d.Skip(4);
                const uint32_t dataSize = d.U32LE();
                const uint32_t dataOffset = d.U32LE();
                const int64_t afterEntry = kIconDirHeaderSize + int64_t(i + 1) * kIconDirEntrySize;
                ok = entryReserved == 0 && dataSize != 0 && int64_t(dataOffset) >= afterEntry;
            }
        }
    }
    stream.SetPosition(start);
    return ok;
}

struct TIconEntry {
    int Width = 0;
    int Height = 0;
    int ColorCount = 0;
    uint16_t Planes = 0;   // a cursor's hot spot X
    uint16_t BitCount = 0; // a cursor's hot spot Y
    uint32_t DataSize = 0;
    uint32_t DataOffset = 0;
};

struct TIconInfo {
    uint32_t Size = 0;
    int32_t Width = 0;
    int32_t Height = 0; // colour rows and AND rows together: twice the image's
    int BitCount = 0;
    int32_t PpmX = 0;
    int32_t PpmY = 0;
};

// The smallest bit count whose table holds count colours (0 for 0 or 1 colour).
int BitsForColors(int count) {
    int bits = 0;
    while (bits < 8 && (1 << bits) < count) ++bits;
    return bits;
}

// A PNG image stored as the entry's data goes through the PNG reader, over the entry's bytes alone.
void ReadPngEntry(TStream& stream, int64_t dataPos, int64_t dataSize, TIEBitmap& bitmap, TIOParamsVals& params,
                  bool preview, TProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool noMask) {
    const int64_t available = std::max<int64_t>(0, stream.GetSize() - dataPos);
    std::vector<uint8_t> data(static_cast<size_t>(std::min(dataSize, available)));
    stream.SetPosition(dataPos);
    const int64_t got = IEReadPadded(stream, data.data(), static_cast<int64_t>(data.size()));
    TBorrowedMemoryStream entry(data.data(), got);
    ReadPNGStream(entry, bitmap, params, progress, preview, mask, noMask);
}

// The pixels of one icon or cursor image: bit count 1, 4, 8, 24 (icons only) and 32 are decoded;
// the reader refuses any other before it gets here.
class TIconPixels {
public:
    TIconPixels(TIEBitmap& bitmap, const TIOParamsVals& params, TIEMask* mask, TRGB background, int width, int height,
                int bits)
        : fBitmap(bitmap),
          fParams(params),
          fMask(mask),
          fBackground(background),
          fWidth(width),
          fHeight(height),
          fBits(bits),
          fColorRowLen(*IECheckedRowLen(width, bits, 1, 1, 4)),
          fAndRowLen(*IECheckedRowLen(width, 1, 1, 1, 4)) {}

    void Decode(TStream& stream, TProgressRec& progress) {
        switch (fBits) {
        case 1: Decode1(stream, progress); break;
        case 4:
        case 8: DecodeIndexed(stream, progress); break;
        case 24: Decode24(stream, progress); break;
        case 32: Decode32(stream, progress); break;
        default: break;
        }
    }

private:
    // Stored row k (bottom first) of a block of rows.
    const uint8_t* StoredRow(const std::vector<uint8_t>& rows, int64_t rowLen, int y) const {
        return rows.data() + int64_t(fHeight - 1 - y) * rowLen;
    }
    std::vector<uint8_t> ReadRows(TStream& stream, int64_t rowLen, TProgressRec& progress) const {
        std::vector<uint8_t> rows(static_cast<size_t>(rowLen * fHeight));
        if (IEReadPadded(stream, rows.data(), static_cast<int64_t>(rows.size())) < static_cast<int64_t>(rows.size()))
            progress.MarkTruncated();
        return rows;
    }
    // Calls f(x) for each set bit of an AND row within the width; most rows are mostly clear.
    template <class F>
    void ForEachSetBit(const uint8_t* row, F&& f) const {
        for (int x0 = 0; x0 < fWidth; x0 += 8) {
            if (row[x0 >> 3] == 0) continue;
            for (int x = x0; x < std::min(x0 + 8, fWidth); ++x)
                if (IEGetBit1(row, x)) f(x);
        }
    }
    void ClearMask(int x, int y) {
        if (fMask) fMask->GetScanLine(y)[x] = 0;
    }

    // Colour rows straight in; a set AND bit makes the pixel transparent and, over white, turns
    // transparent pixels (colour 0) white and inverting ones (colour 1) black; over any other
    // background both keep their colour bit.
    void Decode1(TStream& stream, TProgressRec& progress) {
        const std::vector<uint8_t> colour = ReadRows(stream, fColorRowLen, progress);
        const std::vector<uint8_t> andRows = ReadRows(stream, fAndRowLen, progress);
        const bool flip = fBackground == kWhite;
        const size_t copyLen = static_cast<size_t>(std::min<int64_t>(fColorRowLen, fBitmap.GetRowLen()));
        for (int y = 0; y < fHeight; ++y) {
            uint8_t* dst = fBitmap.GetScanLine(y);
            std::memcpy(dst, StoredRow(colour, fColorRowLen, y), copyLen);
            ForEachSetBit(StoredRow(andRows, fAndRowLen, y), [&](int x) {
                ClearMask(x, y);
                if (flip) IESetBit1(dst, x, !IEGetBit1(dst, x));
            });
        }
    }

    // Masked pixels take the background colour.
    void ApplyAndMask(const std::vector<uint8_t>& andRows) {
        for (int y = 0; y < fHeight; ++y) {
            uint8_t* dst = fBitmap.GetScanLine(y);
            ForEachSetBit(StoredRow(andRows, fAndRowLen, y), [&](int x) {
                ClearMask(x, y);
                IEPutBGR(dst + int64_t(x) * 3, fBackground);
            });
        }
    }

    void DecodeIndexed(TStream& stream, TProgressRec& progress) {
        const std::vector<uint8_t> colour = ReadRows(stream, fColorRowLen, progress);
        const std::vector<uint8_t> andRows = ReadRows(stream, fAndRowLen, progress);
        const TIEPalette256 pal(fParams.ColorMap, fParams.ColorMapCount);
        for (int y = 0; y < fHeight; ++y)
            IEIndicesToBGR(StoredRow(colour, fColorRowLen, y), fBits, fWidth, pal, fBitmap.GetScanLine(y));
        ApplyAndMask(andRows);
    }

    // No transparency: the AND rows are not read.
    void Decode24(TStream& stream, TProgressRec& progress) {
        const std::vector<uint8_t> colour = ReadRows(stream, fColorRowLen, progress);
        const size_t copyLen = static_cast<size_t>(std::min<int64_t>(fColorRowLen, fBitmap.GetRowLen()));
        for (int y = 0; y < fHeight; ++y)
            std::memcpy(fBitmap.GetScanLine(y), StoredRow(colour, fColorRowLen, y), copyLen);
    }

    // Blue, green, red and alpha. The alpha is the transparency unless it is zero throughout:
    // older writers leave it so and keep the transparency in the AND mask.
    void Decode32(TStream& stream, TProgressRec& progress) {
        const std::vector<uint8_t> colour = ReadRows(stream, fColorRowLen, progress);
        bool anyAlpha = false;
        for (int y = 0; y < fHeight && !anyAlpha; ++y) {
            const uint8_t* src = StoredRow(colour, fColorRowLen, y);
            for (int x = 0; x < fWidth && !anyAlpha; ++x) anyAlpha = src[int64_t(x) * 4 + 3] != 0;
        }
        for (int y = 0; y < fHeight; ++y) {
            const uint8_t* src = StoredRow(colour, fColorRowLen, y);
            uint8_t* dst = fBitmap.GetScanLine(y);
            IEBGRXToBGR(src, fWidth, dst);
            if (!anyAlpha) continue;
            if (fMask) {
                uint8_t* m = fMask->GetScanLine(y);
                for (int x = 0; x < fWidth; ++x) m[x] = src[int64_t(x) * 4 + 3];
            } else {
                // Without a mask to carry it, the alpha merges the pixel onto the background.
                const uint8_t bg[3] = {fBackground.b, fBackground.g, fBackground.r};
                for (int x = 0; x < fWidth; ++x) {
                    const unsigned a = src[int64_t(x) * 4 + 3];
                    for (int c = 0; c < 3; ++c) {
                        uint8_t& v = dst[int64_t(x) * 3 + c];
                        v = static_cast<uint8_t>((v * a + bg[c] * (255 - a) + 127) / 255);
                    }
                }
            }
        }
        if (!anyAlpha) ApplyAndMask(ReadRows(stream, fAndRowLen, progress));
    }

    TIEBitmap& fBitmap;
    const TIOParamsVals& fParams;
    TIEMask* fMask;
    TRGB fBackground;
    int fWidth;
    int fHeight;
    int fBits;
    int64_t fColorRowLen;
    int64_t fAndRowLen;
};

const char* IconFormat(bool cursor) { return cursor ? "CUR" : "ICO"; }

// ---- header: the directory entry of the wanted image and the bitmap header of its data

// False when there is nothing more to read: the entry is missing, or its data lie outside the file.
bool ReadIconEntry(TStream& stream, int64_t start, int index, bool cursor, TIOParamsVals& params,
                   TProgressRec& progress, TIconEntry& entry) {
    uint8_t rawEntry[kIconDirEntrySize];
    int64_t got = 0;
    stream.SetPosition(start + kIconDirHeaderSize + int64_t(index) * kIconDirEntrySize);
    TIEByteReader e = IEReadHeader(stream, rawEntry, sizeof rawEntry, &got);
    if (got < kIconDirEntrySize) {
        progress.Fail(
            ieFailCorrupt,
            std::string(IconFormat(cursor)) + ": the file ends inside the entry of image " + std::to_string(index));
        return false;
    }
    entry.Width = e.U8();
    entry.Height = e.U8();
    entry.ColorCount = e.U8();
    e.Skip(1);
    entry.Planes = e.U16LE();
    entry.BitCount = e.U16LE();
    entry.DataSize = e.U32LE();
    entry.DataOffset = e.U32LE();
    if (cursor) {
        params.CUR_XHotSpot = entry.Planes;
        params.CUR_YHotSpot = entry.BitCount;
    }
    if (start + entry.DataOffset >= stream.GetSize()) {
        progress.Fail(ieFailCorrupt,
                      std::string(IconFormat(cursor)) + ": the data of image " + std::to_string(index) + " at offset " +
                          std::to_string(entry.DataOffset) + " lie outside the file");
        return false;
    }
    return true;
}

bool ReadIconInfo(TStream& stream, int64_t dataPos, bool cursor, TProgressRec& progress, TIconInfo& info) {
    uint8_t rawInfo[kIconInfoHeaderSize];
    int64_t got = 0;
    TIEByteReader r = IEReadHeader(stream, rawInfo, sizeof rawInfo, &got);
    if (got < kIconInfoHeaderSize) {
        progress.Fail(ieFailCorrupt,
                      std::string(IconFormat(cursor)) + ": the file ends inside the image's bitmap header");
        return false;
    }
    info.Size = r.U32LE();
    info.Width = r.S32LE();
    info.Height = r.S32LE();
    r.Skip(2);
    info.BitCount = r.U16LE();
    r.Skip(8);
    info.PpmX = r.S32LE();
    info.PpmY = r.S32LE();
    // A longer (version 4 or 5) header puts the colour table after its own end.
    if (info.Size > kIconInfoHeaderSize) stream.SetPosition(std::min<int64_t>(dataPos + info.Size, stream.GetSize()));
    return true;
}

// The bit count, size and colour table the entry and the header give together, into the record.
struct TIconShape {
    int Bits = 0;
    int64_t Width = 0;
    int64_t Height = 0;
};

bool RecordIcon(TStream& stream, const TIconEntry& entry, const TIconInfo& info, bool cursor, TIOParamsVals& params,
                TProgressRec& progress, TIconShape& shape) {
    params.DpiX = IEDpiFromPpm(info.PpmX, gSystemDPIX);
    params.DpiY = IEDpiFromPpm(info.PpmY, gSystemDPIY);

    int bits = cursor ? 0 : entry.BitCount;
    if (info.BitCount > 0) bits = info.BitCount;
    if (bits == 0) bits = BitsForColors(entry.ColorCount);
    if (bits == 0) {
        progress.Fail(ieFailCorrupt,
                      std::string(IconFormat(cursor)) +
                          ": neither the directory nor the bitmap header "
                          "gives a bit count");
        return false;
    }
    if (cursor || bits <= 8) {
        params.BitsPerSample = bits;
        params.SamplesPerPixel = 1;
    } else {
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
    }

    int64_t width = entry.Width != 0 ? entry.Width : info.Width;
    int64_t height = entry.Height != 0 ? entry.Height : info.Height / 2;
    if (!cursor && entry.Width != info.Width && entry.Width != 0 && info.Width != 0 &&
        info.Width < kIconHeaderSizeLimit && info.Height < kIconHeaderSizeLimit) {
        width = info.Width;
        height = info.Height / 2;
    }

    params.FreeColorMap();
    if (bits <= 8) {
        const int tableEntries = 1 << bits;
        int entries = tableEntries;
        if (cursor && entry.ColorCount != 0)
            entries = entry.ColorCount == kCursorColorCountFull ? 256 : entry.ColorCount;
        const int64_t tablePos = stream.GetPosition();
        TRGB colors[256];
        IEReadColorTable(stream, entries, kIconColorEntrySize, ieOrderBGR, colors);
        params.SetColorMap(colors, entries);
        // The rows follow the table the bit count gives, whatever count the directory claims.
        stream.SetPosition(tablePos + int64_t(tableEntries) * kIconColorEntrySize);
    }
    params.Width = static_cast<int>(width);
    params.Height = static_cast<int>(height);
    shape = {bits, width, height};
    return true;
}

// ---- plan: the layout and the rows, checked against what the stream holds

bool PlanIcon(TStream& stream, const TIconShape& shape, bool cursor, TProgressRec& progress) {
    const std::string format = IconFormat(cursor);
    const int bits = shape.Bits;
    if (shape.Width <= 0 || shape.Height <= 0 || shape.Width > kIEMaxDimension || shape.Height > kIEMaxDimension) {
        progress.Fail(shape.Width > 0 && shape.Height > 0 ? ieFailTooLarge : ieFailCorrupt,
                      format + ": an image of " + IESizeText(shape.Width, shape.Height) + " cannot be held");
        return false;
    }
    const bool decoded = bits == 1 || bits == 4 || bits == 8 || bits == 32 || (bits == 24 && !cursor);
    if (!decoded) {
        progress.NotDecoded(format + ": " + std::to_string(bits) + (bits == 1 ? " bit" : " bits") +
                            " per pixel are not decoded");
        return false;
    }
    const auto colourRow = IECheckedRowLen(shape.Width, bits, 1, 1, 4);
    const auto colourBytes = colourRow ? IECheckedMul(*colourRow, shape.Height) : std::nullopt;
    const int64_t available = std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
    if (!colourBytes || !IEPlausibleSize(*colourBytes, available)) {
        progress.Fail(ieFailCorrupt,
                      format + ": an image of " + IESizeText(shape.Width, shape.Height) + " is more than the " +
                          std::to_string(available) + " bytes left can hold");
        return false;
    }
    return true;
}

// ---- decode

void DecodeIcon(TStream& stream, TIEBitmap& bitmap, const TIOParamsVals& params, const TIconShape& shape, bool cursor,
                TProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool noMask) {
    const int w = static_cast<int>(shape.Width), hgt = static_cast<int>(shape.Height);
    if (!IEAllocateImage(bitmap, w, hgt, shape.Bits == 1 ? ie1g : ie24RGB, progress, IconFormat(cursor))) return;
    if (!noMask) IEPrepareMask(mask, w, hgt).SetFull(false);
    TIconPixels pixels(bitmap, params, noMask ? nullptr : mask.get(),
                       cursor ? params.CUR_Background : params.ICO_Background, w, hgt, shape.Bits);
    pixels.Decode(stream, progress);
}

void ReadIconImage(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                   std::unique_ptr<TIEMask>& mask, bool noMask, bool cursor) {
    const int64_t start = stream.GetPosition();
    uint8_t head[kIconDirHeaderSize];
    int64_t got = 0;
    TIEByteReader h = IEReadHeader(stream, head, sizeof head, &got);
    if (got == 0) {
        progress.Fail(ieFailEmpty, std::string(IconFormat(cursor)) + ": the file is empty");
        return;
    }
    if (!cursor && h.U16LE() == kBmpSignatureWord) {
        stream.SetPosition(start);
        BMPReadStream(stream, bitmap, stream.GetSize() - start, params, progress, preview);
        return;
    }
    h.Seek(4);
    const int count = h.U16LE();
    const int index = cursor ? params.CUR_ImageIndex : params.ICO_ImageIndex;
    (cursor ? params.CUR_ImageCount : params.ICO_ImageCount) = count;
    // An image the directory does not list: nothing to read, and no failure of the reader's.
    if (index < 0 || count <= index) {
        progress.NothingRead(std::string(IconFormat(cursor)) + ": the directory lists " + std::to_string(count) +
                             (count == 1 ? " image" : " images") + ", none at index " + std::to_string(index));
        return;
    }

    TIconEntry entry;
    if (!ReadIconEntry(stream, start, index, cursor, params, progress, entry)) return;
    const int64_t dataPos = start + entry.DataOffset;
    stream.SetPosition(dataPos);
    // Images of 256 x 256 and more are mostly stored as PNG files.
    if (IsPNGStream(stream)) {
        ReadPngEntry(stream, dataPos, entry.DataSize, bitmap, params, preview, progress, mask, noMask);
        return;
    }
    TIconInfo info;
    TIconShape shape;
    if (!ReadIconInfo(stream, dataPos, cursor, progress, info)) return;
    if (!RecordIcon(stream, entry, info, cursor, params, progress, shape)) return;
    if (preview) return;
    if (!PlanIcon(stream, shape, cursor, progress)) return;
    DecodeIcon(stream, bitmap, params, shape, cursor, progress, mask, noMask);
}
} // namespace

bool ICOTryStream(TStream& stream) { return TryIconDirectory(stream, kIconTypeIcon); }
bool CURTryStream(TStream& stream) { return TryIconDirectory(stream, kIconTypeCursor); }

void ICOReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                   std::unique_ptr<TIEMask>& mask, bool noMask) {
    ReadIconImage(stream, bitmap, params, preview, progress, mask, noMask, false);
}

void CURReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                   std::unique_ptr<TIEMask>& mask, bool noMask) {
    ReadIconImage(stream, bitmap, params, preview, progress, mask, noMask, true);
}

} // namespace corvane
