// Builds BMP files byte by byte for the reader and dispatch tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/bmp/bmpfilt.h"

namespace corvane::test {

struct TBmpRecipe {
    uint32_t HeaderSize = 40;
    int32_t Width = 4;
    int32_t Height = 2;
    uint16_t BitCount = 24;
    uint32_t Compression = 0;
    int64_t ImageSize = -1; // -1: the size of Pixels
    int32_t PpmX = 3780;
    int32_t PpmY = 3780;
    uint32_t ColorsUsed = 0;
    std::vector<TRGB> Palette;   // 3 bytes per entry with the 12-byte header, else 4
    std::vector<uint32_t> Masks; // red, green, blue: in the header from 52 bytes on, else after it
    std::vector<uint8_t> Pixels; // the pixel data as stored
    int64_t OffsetOverride = -1; // -1: the real offset of the pixels
};

inline void PutLE(std::vector<uint8_t>& v, uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

inline std::vector<uint8_t> BuildBmp(const TBmpRecipe& s) {
    std::vector<uint8_t> head;
    if (s.HeaderSize == 12) {
        PutLE(head, 12, 4);
        PutLE(head, uint16_t(s.Width), 2);
        PutLE(head, uint16_t(s.Height), 2);
        PutLE(head, 1, 2);
        PutLE(head, s.BitCount, 2);
    } else {
        std::vector<uint8_t> h;
        PutLE(h, s.HeaderSize, 4);
        PutLE(h, uint32_t(s.Width), 4);
        PutLE(h, uint32_t(s.Height), 4);
        PutLE(h, 1, 2);
        PutLE(h, s.BitCount, 2);
        PutLE(h, s.Compression, 4);
        PutLE(h, s.ImageSize >= 0 ? uint64_t(s.ImageSize) : s.Pixels.size(), 4);
        PutLE(h, uint32_t(s.PpmX), 4);
        PutLE(h, uint32_t(s.PpmY), 4);
        PutLE(h, s.ColorsUsed, 4);
        PutLE(h, 0, 4);
        if (s.HeaderSize >= 52)
            for (uint32_t m : s.Masks) PutLE(h, m, 4);
        h.resize(s.HeaderSize, 0);
        head = h;
        if (s.HeaderSize < 52)
            for (uint32_t m : s.Masks) PutLE(head, m, 4);
    }
    for (const TRGB& c : s.Palette) {
        head.push_back(c.b);
        head.push_back(c.g);
        head.push_back(c.r);
        if (s.HeaderSize != 12) head.push_back(0);
    }
    const uint32_t offset = uint32_t(14 + head.size());
    std::vector<uint8_t> out = {'B', 'M'};
    PutLE(out, offset + s.Pixels.size(), 4);
    PutLE(out, 0, 4);
    PutLE(out, s.OffsetOverride >= 0 ? uint64_t(s.OffsetOverride) : offset, 4);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), s.Pixels.begin(), s.Pixels.end());
    return out;
}

inline int FileRowLen(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// Uncompressed pixel data, bottom row first, each row padded: pixel(x, y) gives the bytes of one
// pixel (bitCount >= 8) or one index (bitCount < 8) of image row y (0 = top).
inline std::vector<uint8_t> StoredRows(int width, int height, int bitCount,
                                       const std::function<uint32_t(int x, int y)>& pixel) {
    const int rowLen = FileRowLen(width, bitCount);
    std::vector<uint8_t> data(size_t(rowLen) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = data.data() + size_t(height - 1 - y) * rowLen;
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            if (bitCount >= 8) {
                for (int b = 0; b < bitCount / 8; ++b) row[x * bitCount / 8 + b] = uint8_t(v >> (8 * b));
            } else {
                const int bit = x * bitCount;
                row[bit / 8] |= uint8_t(v << (8 - bitCount - bit % 8));
            }
        }
    }
    return data;
}

struct TDecoded {
    TIOParamsVals Params;
    TIEBitmap Bitmap;
    bool Aborted = false;
    bool Truncated = false;
    std::vector<int> Progress;
};

// Where the decoded image lives: the default rule, the heap, a temporary file mapped row by row
// (any image goes there with a file threshold of 1 byte), or a platform bitmap.
enum class TBmpStore { Default, Memory, File, Platform };

inline void PrepareStore(TIEBitmap& b, TBmpStore store) {
    if (store == TBmpStore::Memory) b.SetLocation(ieMemory);
    if (store == TBmpStore::File) {
        b.SetLocation(ieFile);
        b.SetFileThreshold(1);
    }
    if (store == TBmpStore::Platform) b.SetLocation(ieTBitmap);
}

// A memory stream that ends after its first Cut bytes while it still reports the size of all of
// them: a file cut while it is read.
class TShrinkingStream : public TMemoryStream {
public:
    TShrinkingStream(const std::vector<uint8_t>& bytes, int64_t cut)
        : TMemoryStream(bytes.data(), int64_t(bytes.size())), fCut(cut) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t left = std::max<int64_t>(0, fCut - GetPosition());
        return TMemoryStream::Read(buffer, std::min(count, left));
    }
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override {
        return TMemoryStream::ReadAt(buffer, std::min(count, std::max<int64_t>(0, fCut - offset)), offset);
    }

private:
    int64_t fCut;
};

// Decodes the stream with BMPReadStream and the length given.
inline std::unique_ptr<TDecoded> DecodeBmpStream(TStream& stream, int64_t length, bool preview = false,
                                                 int abortAtPercent = -1, TBmpStore store = TBmpStore::Default) {
    auto d = std::make_unique<TDecoded>();
    PrepareStore(d->Bitmap, store);
    TProgressRec progress;
    progress.AbortFlag = &d->Aborted;
    progress.Truncated = &d->Truncated;
    TDecoded* raw = d.get();
    if (abortAtPercent >= 0)
        progress.ProgressEvent = [raw, abortAtPercent](void*, int per) {
            raw->Progress.push_back(per);
            if (per >= abortAtPercent) raw->Aborted = true;
        };
    BMPReadStream(stream, d->Bitmap, length, d->Params, progress, preview);
    return d;
}

// Decodes bytes with BMPReadStream; length -1 passes the data size.
inline std::unique_ptr<TDecoded> DecodeBmp(const std::vector<uint8_t>& bytes, int64_t length = -1, bool preview = false,
                                           int abortAtPercent = -1, TBmpStore store = TBmpStore::Default) {
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    return DecodeBmpStream(stream, length < 0 ? int64_t(bytes.size()) : length, preview, abortAtPercent, store);
}

} // namespace corvane::test
