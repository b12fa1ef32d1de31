// Metafiles made in the tests: EMF and WMF records written field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <algorithm>
#include <vector>

#include "formats/metafile/metafile.h"
#include "formats/metafile/metafilerecords.h"

namespace corvane::mftest {

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
inline void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
// Two 16-bit coordinates in one 32-bit field (POINTS).
inline int32_t P16(int x, int y) { return int32_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
inline uint32_t Float(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
inline constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (uint32_t(g) << 8) | (uint32_t(b) << 16); }

// A packed DIB: 40-byte info header and 24-bit rows, bottom row first; rows top-down here.
inline std::vector<uint8_t> Dib24(int w, const std::vector<std::vector<uint32_t>>& rowsTopDown) {
    std::vector<uint8_t> d;
    const int h = int(rowsTopDown.size());
    const int stride = ((w * 24 + 31) / 32) * 4;
    Put32(d, 40);
    Put32(d, uint32_t(w));
    Put32(d, uint32_t(h));
    Put16(d, 1);
    Put16(d, 24);
    Put32(d, 0);
    Put32(d, uint32_t(stride * h));
    Put32(d, 0);
    Put32(d, 0);
    Put32(d, 0);
    Put32(d, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rowsTopDown[size_t(y)][size_t(x)];
            d.push_back(uint8_t(c >> 16));
            d.push_back(uint8_t(c >> 8));
            d.push_back(uint8_t(c));
        }
        for (int p = w * 3; p < stride; ++p) d.push_back(0);
    }
    return d;
}

// EMF with a reference device of 100 pixels per millimetre: one device pixel is one hundredth
// of a millimetre, so a frame of W x H device pixels plays 1:1 onto a W x H output.
class TEmf {
public:
    void Rec(TEmfRecordType type, std::initializer_list<int32_t> fields) {
        std::vector<uint8_t> payload;
        for (int32_t f : fields) Put32(payload, uint32_t(f));
        Raw(type, payload);
    }
    void Raw(TEmfRecordType type, std::vector<uint8_t> payload) {
        while (payload.size() % 4) payload.push_back(0);
        Put32(fBody, type);
        Put32(fBody, uint32_t(payload.size() + 8));
        fBody.insert(fBody.end(), payload.begin(), payload.end());
        ++fRecords;
    }
    // A record given whole, size field and all (for broken sizes).
    void Bytes(const std::vector<uint8_t>& bytes) { fBody.insert(fBody.end(), bytes.begin(), bytes.end()); }
    std::vector<uint8_t> Build(int frameW, int frameH, int handles = 16) const {
        std::vector<uint8_t> f;
        Put32(f, EMR_HEADER);
        Put32(f, 108);
        Put32(f, 0);
        Put32(f, 0);
        Put32(f, uint32_t(frameW - 1));
        Put32(f, uint32_t(frameH - 1)); // bounds
        Put32(f, 0);
        Put32(f, 0);
        Put32(f, uint32_t(frameW));
        Put32(f, uint32_t(frameH)); // frame
        Put32(f, 0x464D4520);
        Put32(f, 0x10000);
        Put32(f, 0);
        Put32(f, uint32_t(fRecords + 2));
        Put16(f, uint32_t(handles));
        Put16(f, 0);
        Put32(f, 0);
        Put32(f, 0);
        Put32(f, 0);
        Put32(f, 1000);
        Put32(f, 1000);
        Put32(f, 10);
        Put32(f, 10); // device pixels, millimetres
        while (f.size() < 108) Put32(f, 0);
        f.insert(f.end(), fBody.begin(), fBody.end());
        Put32(f, EMR_EOF);
        Put32(f, 20);
        Put32(f, 0);
        Put32(f, 16);
        Put32(f, 20);
        Set32(f, 48, uint32_t(f.size()));
        return f;
    }

private:
    std::vector<uint8_t> fBody;
    int fRecords = 0;
};

// WMF, placeable (box and units per inch) or plain.
class TWmf {
public:
    void Rec(TWmfRecordType function, std::initializer_list<int> words) {
        std::vector<uint8_t> payload;
        for (int w : words) Put16(payload, uint32_t(w) & 0xFFFF);
        Raw(function, payload);
    }
    void Raw(TWmfRecordType function, std::vector<uint8_t> payload) {
        if (payload.size() % 2) payload.push_back(0);
        Put32(fBody, uint32_t(payload.size() / 2 + 3));
        Put16(fBody, function);
        fBody.insert(fBody.end(), payload.begin(), payload.end());
    }
    void Bytes(const std::vector<uint8_t>& bytes) { fBody.insert(fBody.end(), bytes.begin(), bytes.end()); }
    std::vector<uint8_t> Build(bool placeable, int left, int top, int right, int bottom, int inch,
                               int objects = 16) const {
        std::vector<uint8_t> f;
        if (placeable) {
            Put32(f, 0x9AC6CDD7);
            Put16(f, 0);
            Put16(f, uint32_t(left) & 0xFFFF);
            Put16(f, uint32_t(top) & 0xFFFF);
            Put16(f, uint32_t(right) & 0xFFFF);
            Put16(f, uint32_t(bottom) & 0xFFFF);
            Put16(f, uint32_t(inch));
            Put32(f, 0);
            uint16_t sum = 0;
            for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(f[i] | (f[i + 1] << 8));
            Put16(f, sum);
        }
        Put16(f, 1);
        Put16(f, 9);
        Put16(f, 0x300);
        Put32(f, uint32_t((fBody.size() + 18 + 6) / 2));
        Put16(f, uint32_t(objects));
        Put32(f, 0);
        Put16(f, 0);
        f.insert(f.end(), fBody.begin(), fBody.end());
        Put32(f, 3);
        Put16(f, META_EOF);
        return f;
    }

private:
    std::vector<uint8_t> fBody;
};

// Hostile metafiles, each costly in one field: made here, not kept as files.

// count brushes created and never deleted, on a placeable WMF of 100 x 100 units at 1440 an
// inch with a table of 65,535 objects.
inline std::vector<uint8_t> WmfCreatesWithoutDeletes(int count) {
    TWmf w;
    for (int i = 0; i < count; ++i) {
        const uint32_t color = Rgb(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16));
        w.Rec(META_CREATEBRUSHINDIRECT, {0, int(color & 0xFFFF), int(color >> 16), 0});
    }
    return w.Build(true, 0, 0, 100, 100, 1440, 65535);
}

// The points of a polygon on a 95 x 95 picture whose logical units are a hundredth of a pixel:
// rows walked to and fro, most points on the pixel of the one before.
inline std::vector<std::pair<int, int>> SerpentinePoints(int count) {
    std::vector<std::pair<int, int>> pts;
    pts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int row = i / 9500, col = i % 9500;
        pts.emplace_back(row % 2 ? 9499 - col : col, (row * 45) % 9500);
    }
    return pts;
}

// Points that jump across the picture from one to the next: no two on one pixel in a row.
inline std::vector<std::pair<int, int>> ZigzagPoints(int count) {
    std::vector<std::pair<int, int>> pts;
    pts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) pts.emplace_back(i % 2 ? 9499 : 0, (i * 7) % 9500);
    return pts;
}

// One EMF Polygon16 of count points over a frame of 95 x 95 device pixels.
inline std::vector<uint8_t> EmfLongPolygon(int count, bool zigzag = false) {
    TEmf e;
    e.Rec(EMR_SETMAPMODE, {8}); // MM_ANISOTROPIC
    e.Rec(EMR_SETWINDOWEXTEX, {9500, 9500});
    e.Rec(EMR_SETVIEWPORTEXTEX, {95, 95});
    std::vector<uint8_t> poly;
    for (int i = 0; i < 4; ++i) Put32(poly, 0);
    Put32(poly, uint32_t(count));
    for (const auto& [x, y] : zigzag ? ZigzagPoints(count) : SerpentinePoints(count)) Put32(poly, uint32_t(P16(x, y)));
    e.Raw(EMR_POLYGON16, poly);
    return e.Build(95, 95);
}

// The same points as one WMF PolyPolygon of polygons of at most 65,535 points, on a placeable
// box of 9500 x 9500 units at 9500 an inch.
inline std::vector<uint8_t> WmfLongPolyPolygon(int count) {
    TWmf w;
    std::vector<uint8_t> rec;
    const int polys = (count + 65534) / 65535;
    Put16(rec, uint32_t(polys));
    for (int i = 0; i < polys; ++i) Put16(rec, uint32_t(std::min(65535, count - i * 65535)));
    for (const auto& [x, y] : SerpentinePoints(count)) {
        Put16(rec, uint32_t(x));
        Put16(rec, uint32_t(y));
    }
    w.Raw(META_POLYPOLYGON, rec);
    return w.Build(true, 0, 0, 9500, 9500, 9500);
}

} // namespace corvane::mftest
