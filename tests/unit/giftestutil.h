// Builds GIF files byte by byte for the reader and decoder tests: a small LZW encoder, the
// sub-block packing and the blocks of the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/ietypes.h"

namespace corvane::test {

// Codes of growing width, least significant bit first.
class TGifCodeWriter {
public:
    void Put(int code, int width) {
        fAcc |= uint64_t(code) << fCount;
        fCount += width;
        while (fCount >= 8) {
            fBytes.push_back(uint8_t(fAcc));
            fAcc >>= 8;
            fCount -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        if (fCount > 0) fBytes.push_back(uint8_t(fAcc));
        fAcc = 0;
        fCount = 0;
        return fBytes;
    }

private:
    std::vector<uint8_t> fBytes;
    uint64_t fAcc = 0;
    int fCount = 0;
};

enum class TGifFullTable { kClear, kDeferClear };

// LZW code stream of the indices (each below 2^minCodeSize): a clear code first, the end code
// last. With kClear a clear code follows when the table fills; with kDeferClear the encoder
// goes on with the full table, as GIF89a allows.
inline std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indices, int minCodeSize,
                                         TGifFullTable full = TGifFullTable::kClear) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    TGifCodeWriter w;
    std::map<std::pair<int, int>, int> table;
    int next = end + 1, width = minCodeSize + 1;
    // Each code is written at the width the decoder, one entry behind, reads it with.
    auto emit = [&](int code) {
        w.Put(code, width);
        if (next >= (1 << width) && width < 12) ++width;
    };
    emit(clear);
    int prefix = -1;
    for (uint8_t b : indices) {
        if (prefix < 0) {
            prefix = b;
            continue;
        }
        const auto it = table.find({prefix, b});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[{prefix, b}] = next++;
        } else if (full == TGifFullTable::kClear) {
            emit(clear);
            table.clear();
            next = end + 1;
            width = minCodeSize + 1;
        }
        prefix = b;
    }
    if (prefix >= 0) emit(prefix);
    emit(end);
    return w.Finish();
}

// Data in sub-blocks of at most blockSize bytes, then the terminator.
inline std::vector<uint8_t> GifSubBlocks(const std::vector<uint8_t>& data, size_t blockSize = 255) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size(); i += blockSize) {
        const size_t n = std::min(blockSize, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
    return out;
}

// Rows of an image in GIF interlace order (0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...).
inline std::vector<uint8_t> GifInterlaceRows(const std::vector<uint8_t>& indices, int width, int height) {
    std::vector<uint8_t> out;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < height; y += step[p])
            out.insert(out.end(), indices.begin() + long(y) * width, indices.begin() + long(y + 1) * width);
    return out;
}

struct TGifFrame {
    int Left = 0, Top = 0, Width = 4, Height = 2;
    std::vector<TRGB> LocalTable; // empty: none; its size must be a power of 2 from 2 to 256
    bool Interlaced = false;
    std::vector<uint8_t> Indices; // Width * Height, rows top to bottom
    int MinCodeSize = 0;          // 0: from the table's size (at least 2)
    std::vector<uint8_t> Data;    // when set: these bytes after the descriptor instead of the encoded data
};

inline void GifPutLE16(std::vector<uint8_t>& v, int x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

inline int GifTableBits(size_t count) {
    int bits = 1;
    while ((size_t(1) << bits) < count) ++bits;
    return bits;
}

inline void GifPutTable(std::vector<uint8_t>& v, const std::vector<TRGB>& table) {
    for (const TRGB& c : table) {
        v.push_back(c.r);
        v.push_back(c.g);
        v.push_back(c.b);
    }
}

class TGifBuilder {
public:
    TGifBuilder(int screenWidth, int screenHeight, std::vector<TRGB> global, int background = 0,
                const char* version = "GIF89a", int ratio = 0) {
        for (int i = 0; i < 6; ++i) fBytes.push_back(uint8_t(version[i]));
        GifPutLE16(fBytes, screenWidth);
        GifPutLE16(fBytes, screenHeight);
        fBytes.push_back(global.empty() ? 0 : uint8_t(0x80 | (GifTableBits(global.size()) - 1)));
        fBytes.push_back(uint8_t(background));
        fBytes.push_back(uint8_t(ratio));
        GifPutTable(fBytes, global);
        fGlobalBits = global.empty() ? 0 : GifTableBits(global.size());
    }
    TGifBuilder& GraphicControl(bool transparent, int delay, int index) {
        fBytes.insert(fBytes.end(), {0x21, 0xF9, 4, uint8_t(transparent ? 1 : 0)});
        GifPutLE16(fBytes, delay);
        fBytes.insert(fBytes.end(), {uint8_t(index), 0});
        return *this;
    }
    TGifBuilder& Comment(const std::vector<std::string>& subBlocks) {
        fBytes.insert(fBytes.end(), {0x21, 0xFE});
        for (const std::string& s : subBlocks) {
            fBytes.push_back(uint8_t(s.size()));
            fBytes.insert(fBytes.end(), s.begin(), s.end());
        }
        fBytes.push_back(0);
        return *this;
    }
    TGifBuilder& Application() {
        fBytes.insert(fBytes.end(), {0x21, 0xFF, 11});
        const char* id = "NETSCAPE2.0";
        fBytes.insert(fBytes.end(), id, id + 11);
        fBytes.insert(fBytes.end(), {3, 1, 0, 0, 0});
        return *this;
    }
    TGifBuilder& Image(const TGifFrame& f) {
        fBytes.push_back(0x2C);
        GifPutLE16(fBytes, f.Left);
        GifPutLE16(fBytes, f.Top);
        GifPutLE16(fBytes, f.Width);
        GifPutLE16(fBytes, f.Height);
        uint8_t packed = f.Interlaced ? 0x40 : 0;
        if (!f.LocalTable.empty()) packed |= uint8_t(0x80 | (GifTableBits(f.LocalTable.size()) - 1));
        fBytes.push_back(packed);
        GifPutTable(fBytes, f.LocalTable);
        if (!f.Data.empty()) {
            fBytes.insert(fBytes.end(), f.Data.begin(), f.Data.end());
            return *this;
        }
        const int bits = f.LocalTable.empty() ? fGlobalBits : GifTableBits(f.LocalTable.size());
        const int m = f.MinCodeSize ? f.MinCodeSize : std::max(2, bits);
        fBytes.push_back(uint8_t(m));
        const auto rows = f.Interlaced ? GifInterlaceRows(f.Indices, f.Width, f.Height) : f.Indices;
        const auto blocks = GifSubBlocks(GifLzwEncode(rows, m));
        fBytes.insert(fBytes.end(), blocks.begin(), blocks.end());
        return *this;
    }
    TGifBuilder& Raw(const std::vector<uint8_t>& bytes) {
        fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<uint8_t> Trailer() {
        fBytes.push_back(0x3B);
        return fBytes;
    }
    const std::vector<uint8_t>& Bytes() const { return fBytes; }

private:
    std::vector<uint8_t> fBytes;
    int fGlobalBits = 0;
};

// Indices 0..colors-1 in a pattern that changes along both axes.
inline std::vector<uint8_t> GifPattern(int width, int height, int colors, int seed = 0) {
    std::vector<uint8_t> v(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            v[size_t(y) * width + x] = uint8_t((x * 3 + y * 5 + seed + (x * y) / 7) % colors);
    return v;
}

inline std::vector<TRGB> GifRamp(int count, int seed = 0) {
    std::vector<TRGB> t;
    for (int i = 0; i < count; ++i)
        t.push_back(CreateRGB(uint8_t(i * 37 + seed), uint8_t(255 - i * 11 - seed), uint8_t(i * 5 + 2 * seed)));
    return t;
}

} // namespace corvane::test
