// Pixel-format conversion of TIEBitmap and the colour quantizer behind conversion to ie8p.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/iebitmap.h"
#include "image/iebits1.h"
#include "image/iecolorquant.h"

namespace corvane {

namespace {

// The standard 8 x 8 ordered-dither matrix, values 0..63, indexed [y mod 8][x mod 8].
constexpr uint8_t kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                   {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                   {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                   {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The weights add up to 100, so white stays 255 and the result fits a byte. Pure green gives 71 *
// 255 / 100 = 181, rounded down.
inline uint8_t Gray8(TRGB c) { return static_cast<uint8_t>((21u * c.r + 71u * c.g + 8u * c.b) / 100u); }
// The weights add up to 1000 and each channel is scaled by 256, so white gives 65280, the value
// Gray16Of gives an ie8g pixel of 255. The largest sum, 65280000, fits 32 bits.
inline uint16_t Gray16(TRGB c) {
    return static_cast<uint16_t>((212u * c.r * 256u + 713u * c.g * 256u + 75u * c.b * 256u) / 1000u);
}
inline uint16_t Word(const uint8_t* row, int x) {
    uint16_t v;
    // Copied bytewise, so the row needs no 2-byte alignment.
    std::memcpy(&v, row + 2 * x, 2);
    return v;
}
inline TRGB Rgb(const uint8_t* row, int x) {
    TRGB c;
    std::memcpy(&c, row + 3 * static_cast<int64_t>(x), 3);
    return c;
}

// Source pixel as the three targets see it.
struct TSourceRow {
    TIEPixelFormat Format;
    const uint8_t* Row;
    // Read only for ie8p, where any byte of the row can be the index, so it must point to 256
    // entries.
    const TRGB* Palette;

    TRGB Color(int x) const {
        switch (Format) {
        case ie1g: return IEGetBit1(Row, x) ? TRGB{255, 255, 255} : TRGB{};
        case ie8p: return Palette[Row[x]];
        case ie8g: return TRGB{Row[x], Row[x], Row[x]};
        case ie16g: {
            const uint8_t g = uint8_t(Word(Row, x) >> 8);
            return TRGB{g, g, g};
        }
        case ie24RGB: return Rgb(Row, x);
        default: return TRGB{};
        }
    }
    uint8_t Gray(int x) const {
        switch (Format) {
        case ie1g: return IEGetBit1(Row, x) ? 255 : 0;
        case ie8p: return Gray8(Palette[Row[x]]);
        case ie8g: return Row[x];
        case ie16g: return uint8_t(Word(Row, x) >> 8);
        case ie24RGB: return Gray8(Rgb(Row, x));
        default: return 0;
        }
    }
    uint16_t Gray16Of(int x) const {
        switch (Format) {
        case ie1g: return IEGetBit1(Row, x) ? 65535 : 0;
        case ie8p: return Gray16(Palette[Row[x]]);
        case ie8g: return uint16_t(Row[x] * 256);
        case ie16g: return Word(Row, x);
        case ie24RGB: return Gray16(Rgb(Row, x));
        default: return 0;
        }
    }
    // Gray level on the dither matrix's 0..63 scale.
    int Level64(int x) const { return Format == ie16g ? Word(Row, x) >> 10 : Gray(x) >> 2; }
};

} // namespace

void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
    if (format == fPixelFormat) return;
    // An empty bitmap just takes the new format, ienull included, which is why this test comes
    // before the ienull one. Bit count and row length must change along with the format.
    if (!HasPixels()) {
        fPixelFormat = format;
        fBitCount = IEBitsPerPixel(format);
        UpdateRowLen();
        return;
    }
    // Without a format there is no image: nothing to convert to.
    if (format == ienull) return;
    ConvertTo(format);
}

// Puts the old image into src, allocates this bitmap anew in the target format and fills it row by
// row. Only ie24RGB to ie8p goes through the quantizer; the other pairs read their pixels through
// TSourceRow.
void TIEBitmap::ConvertTo(TIEPixelFormat format) {
    // Taken off before the pixel store is replaced and put back as the last step, so the alpha
    // channel itself is not converted.
    std::unique_ptr<TIEBitmap> alpha = DetachAlphaChannel();
    TIEBitmap src;
    if (fLocation == ieTBitmap) {
        // The platform raster stays this bitmap's (the view may share it): work from a copy.
        src.Assign(*this);
    } else {
        SwitchTo(src);
    }
    // From here on the source is described by src alone, since Allocate gives this bitmap a new
    // format.
    const TIEPixelFormat sf = src.fPixelFormat;
    const int w = src.fWidth;
    const int h = src.fHeight;
    Allocate(w, h, format);
    const TIEPixelFormat df = fPixelFormat; // a platform store turns ie16g into ie8g

    // Zero-filled, so an ie8p source without a palette reads as black instead of through a null
    // pointer.
    std::array<TRGB, 256> srcPalette{};
    if (src.fPalette) std::copy(src.fPalette.get(), src.fPalette.get() + 256, srcPalette.begin());

    // The palette has to match the indices the row loop writes: 0 and 1 for a 1-bit source, the
    // gray level itself for a gray one, so level 200 is stored as index 200. An ie24RGB source
    // gets its palette from the quantizer below.
    if (df == ie8p) {
        if (sf == ie1g) {
            SetPalette(0, TRGB{0, 0, 0});
            SetPalette(1, TRGB{255, 255, 255});
        } else if (sf == ie8g || sf == ie16g) {
            for (int i = 0; i < 256; ++i) SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
        }
    }

    if (df == ie8p && sf == ie24RGB) {
        TIEColorQuantizer quantizer;
        // The first pass counts every row before the palette is built; the second maps pixels to
        // it. They cannot be merged, because a later row may still change the palette.
        for (int y = 0; y < h; ++y) quantizer.AddPixels(reinterpret_cast<const TRGB*>(src.GetScanLine(y)), w);
        const std::vector<TRGB>& pal = quantizer.BuildPalette(256);
        for (size_t i = 0; i < pal.size(); ++i) SetPalette(static_cast<int>(i), pal[i]);
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src.GetScanLine(y);
            uint8_t* d = GetScanLine(y);
            for (int x = 0; x < w; ++x) d[x] = quantizer.Nearest(Rgb(s, x));
        }
    } else {
        for (int y = 0; y < h; ++y) {
            const TSourceRow s{sf, src.GetScanLine(y), srcPalette.data()};
            uint8_t* d = GetScanLine(y);
            switch (df) {
            case ie1g: {
                // The loop below only sets bits, so the row must start out all zero.
                std::memset(d, 0, static_cast<size_t>(fRowLen));
                const uint8_t* bayer = kBayer8[y & 7];
                for (int x = 0; x < w; ++x)
                    if (s.Level64(x) > bayer[x & 7]) IESetBit1(d, x, true);
                break;
            }
            case ie8p:
                // A 1-bit pixel is stored as index 0 or 1 to fit the two palette entries set
                // above; Gray would give 255 for a set bit.
                for (int x = 0; x < w; ++x) d[x] = sf == ie1g ? (IEGetBit1(s.Row, x) ? 1 : 0) : s.Gray(x);
                break;
            case ie8g:
                for (int x = 0; x < w; ++x) d[x] = s.Gray(x);
                break;
            case ie16g:
                for (int x = 0; x < w; ++x) {
                    const uint16_t v = s.Gray16Of(x);
                    std::memcpy(d + 2 * x, &v, 2);
                }
                break;
            case ie24RGB:
                for (int x = 0; x < w; ++x) {
                    const TRGB c = s.Color(x);
                    std::memcpy(d + 3 * static_cast<int64_t>(x), &c, 3);
                }
                break;
            default: break;
            }
        }
    }
    AttachAlphaChannel(std::move(alpha));
}

// ---------------------------------------------------------------------------------------------
// TIEColorQuantizer: exact when the image has at most the palette's number of colours, else a
// median cut over a 5-bit-per-channel histogram; pixels then get their nearest palette colour.

namespace {
inline uint32_t Key(TRGB c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
// Multiplicative hash that keeps the upper 16 bits, so results run from 0 to 65535. Callers mask
// it to their table size, which must be a power of two.
inline uint32_t Hash(uint32_t k) { return (k * 2654435761u) >> 16; }
// Five top bits per channel make an index of 0..32767. Red 255, green 128, blue 0 gives 31 * 1024
// + 16 * 32 + 0 = 32256.
inline int Bin(TRGB c) { return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3); }
} // namespace

TIEColorQuantizer::TIEColorQuantizer()
    : fExact(kExactSlots, 0), fCount(32768, 0), fSumR(32768, 0), fSumG(32768, 0), fSumB(32768, 0) {}

// Feeds two records at once: the histogram with channel sums, which takes every pixel because
// MedianCut may need them all, and the exact colour set, which is given up after 256 colours.
void TIEColorQuantizer::AddPixels(const TRGB* pixels, int count) {
    for (int i = 0; i < count; ++i) {
        TRGB c;
        std::memcpy(&c, reinterpret_cast<const uint8_t*>(pixels) + 3 * static_cast<int64_t>(i), 3);
        const int bin = Bin(c);
        ++fCount[bin];
        fSumR[bin] += c.r;
        fSumG[bin] += c.g;
        fSumB[bin] += c.b;
        if (fDistinct <= kMaxExact) {
            // Adding 1 keeps black, whose key is 0, apart from a free slot.
            const uint32_t k = Key(c) + 1;
            for (uint32_t slot = Hash(k) & (kExactSlots - 1);; slot = (slot + 1) & (kExactSlots - 1)) {
                if (fExact[slot] == k) break;
                if (fExact[slot] == 0) {
                    // The 257th colour raises fDistinct to 257 but is not stored, which marks the
                    // set as overflowed and ends its use. At most 256 of the 1024 slots are ever
                    // filled, so probing always meets a free one.
                    if (++fDistinct <= kMaxExact) {
                        fExact[slot] = k;
                        fExactOrder.push_back(c);
                    }
                    break;
                }
            }
        }
    }
}

const std::vector<TRGB>& TIEColorQuantizer::BuildPalette(int maxColors) {
    // At most 256 entries, so that every palette index fits the bytes of fByGreen and fCacheIndex.
    maxColors = std::clamp(maxColors, 1, 256);
    fPalette.clear();
    if (fDistinct <= maxColors) {
        fPalette = fExactOrder;
    } else {
        MedianCut(maxColors);
    }
    // With no pixels added the palette gets one black entry, so index 0 always exists for Nearest.
    if (fPalette.empty()) fPalette.push_back(TRGB{});
    // Sorted by green for the nearest-colour search.
    fByGreen.resize(fPalette.size());
    for (size_t i = 0; i < fPalette.size(); ++i) fByGreen[i] = static_cast<uint8_t>(i);
    std::stable_sort(fByGreen.begin(), fByGreen.end(),
                     [&](uint8_t a, uint8_t b) { return fPalette[a].g < fPalette[b].g; });
    // Cached indices refer to the previous palette; key 0 marks a slot as empty.
    std::fill(fCacheKey.begin(), fCacheKey.end(), 0u);
    return fPalette;
}

// Starts with one box around all occupied bins and keeps splitting the fullest until there are
// maxColors boxes or none can be split. Each box then yields its mean colour. Colours sharing a
// bin are never separated, so the palette may come out smaller than maxColors.
void TIEColorQuantizer::MedianCut(int maxColors) {
    struct TBox {
        int Lo[3], Hi[3];
        uint64_t Count;
    };
    auto binOf = [](int r, int g, int b) { return r << 10 | g << 5 | b; };
    // Shrinks a box to the bins it holds and counts them.
    auto shrink = [&](TBox& box) {
        // Starting inverted lets the first occupied bin set both bounds.
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        uint64_t count = 0;
        for (int r = box.Lo[0]; r <= box.Hi[0]; ++r)
            for (int g = box.Lo[1]; g <= box.Hi[1]; ++g)
                for (int b = box.Lo[2]; b <= box.Hi[2]; ++b) {
                    const uint64_t n = fCount[binOf(r, g, b)];
                    if (!n) continue;
                    count += n;
                    const int v[3] = {r, g, b};
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = std::min(lo[a], v[a]);
                        hi[a] = std::max(hi[a], v[a]);
                    }
                }
        box.Count = count;
        if (count)
            for (int a = 0; a < 3; ++a) {
                box.Lo[a] = lo[a];
                box.Hi[a] = hi[a];
            }
    };
    std::vector<TBox> boxes;
    boxes.push_back(TBox{{0, 0, 0}, {31, 31, 31}, 0});
    shrink(boxes[0]);
    if (!boxes[0].Count) return;
    while (static_cast<int>(boxes.size()) < maxColors) {
        // The most populated box that still spans more than one bin.
        int pick = -1;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const TBox& b = boxes[i];
            if (b.Lo[0] == b.Hi[0] && b.Lo[1] == b.Hi[1] && b.Lo[2] == b.Hi[2]) continue;
            if (pick < 0 || b.Count > boxes[static_cast<size_t>(pick)].Count) pick = static_cast<int>(i);
        }
        if (pick < 0) break;
        TBox box = boxes[static_cast<size_t>(pick)];
        int axis = 0;
        // The longest side is cut; on a tie the earlier axis wins, in the order red, green, blue.
        for (int a = 1; a < 3; ++a)
            if (box.Hi[a] - box.Lo[a] > box.Hi[axis] - box.Lo[axis]) axis = a;
        // Population along the axis, then the plane at the median.
        uint64_t plane[32] = {};
        for (int r = box.Lo[0]; r <= box.Hi[0]; ++r)
            for (int g = box.Lo[1]; g <= box.Hi[1]; ++g)
                for (int b = box.Lo[2]; b <= box.Hi[2]; ++b) {
                    const int v[3] = {r, g, b};
                    plane[v[axis]] += fCount[binOf(r, g, b)];
                }
        uint64_t acc = 0;
        int cut = box.Lo[axis];
        // Stopping short of Hi leaves at least one plane for the upper half. With counts 1, 0, 9
        // in planes 4 to 6, half is never reached, so the cut ends at 5 and the halves are 4..5
        // and 6.
        for (int v = box.Lo[axis]; v < box.Hi[axis]; ++v) {
            acc += plane[v];
            cut = v;
            if (acc * 2 >= box.Count) break;
        }
        TBox a = box, b = box;
        a.Hi[axis] = cut;
        b.Lo[axis] = cut + 1;
        // Both halves still carry the parent's count and bounds; shrinking recounts them and drops
        // empty margins, which the choice of the next box relies on.
        shrink(a);
        shrink(b);
        boxes[static_cast<size_t>(pick)] = a;
        if (b.Count) boxes.push_back(b);
    }
    for (const TBox& box : boxes) {
        uint64_t n = 0, r = 0, g = 0, b = 0;
        for (int rr = box.Lo[0]; rr <= box.Hi[0]; ++rr)
            for (int gg = box.Lo[1]; gg <= box.Hi[1]; ++gg)
                for (int bb = box.Lo[2]; bb <= box.Hi[2]; ++bb) {
                    const int i = binOf(rr, gg, bb);
                    n += fCount[i];
                    r += fSumR[i];
                    g += fSumG[i];
                    b += fSumB[i];
                }
        if (!n) continue;
        // The mean comes from the full 8-bit sums, not from bin positions, and n / 2 rounds it: a
        // sum of 301 over 2 pixels gives 302 / 2 = 151. TRGB is filled blue first.
        fPalette.push_back(TRGB{uint8_t((b + n / 2) / n), uint8_t((g + n / 2) / n), uint8_t((r + n / 2) / n)});
    }
}

uint8_t TIEColorQuantizer::Nearest(TRGB c) {
    const uint32_t k = Key(c) + 1;
    const uint32_t slot = Hash(k) & (kCacheSlots - 1);
    // Each slot holds one colour and its full key is compared, so a collision costs a new search
    // but never returns another colour's index.
    if (fCacheKey[slot] == k) return fCacheIndex[slot];
    // Search outwards from the palette entry of closest green; stop once green alone is farther
    // than the best distance found.
    const int n = static_cast<int>(fByGreen.size());
    // Binary search for the first entry whose green is not below c's; lo ends as n when all are
    // below.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (fPalette[fByGreen[static_cast<size_t>(mid)]].g < c.g)
            lo = mid + 1;
        else
            hi = mid;
    }
    int best = 0;
    // Above any real distance, which is at most 3 * 255 * 255 = 195075.
    int bestDist = 1 << 30;
    auto consider = [&](int idx, int& dg2) {
        const TRGB p = fPalette[static_cast<size_t>(idx)];
        const int dg = int(p.g) - c.g;
        dg2 = dg * dg;
        // Green's share is a lower bound of the whole distance, so red and blue need no look here.
        if (dg2 >= bestDist) return;
        const int dr = int(p.r) - c.r, db = int(p.b) - c.b;
        const int d = dr * dr + dg2 + db * db;
        if (d < bestDist || (d == bestDist && idx < best)) {
            bestDist = d;
            best = idx;
        }
    };
    for (int i = lo, j = lo - 1; i < n || j >= 0;) {
        bool progressed = false;
        if (i < n) {
            int dg2 = 0;
            consider(fByGreen[static_cast<size_t>(i)], dg2);
            // Greens only move away from c in this direction, so one that is too far ends it. With
            // a best distance of 25, a green 6 away gives 36 and i jumps to n; j does the same
            // downwards.
            i = dg2 > bestDist ? n : i + 1;
            progressed = true;
        }
        if (j >= 0) {
            int dg2 = 0;
            consider(fByGreen[static_cast<size_t>(j)], dg2);
            j = dg2 > bestDist ? -1 : j - 1;
            progressed = true;
        }
        if (!progressed) break;
    }
    fCacheKey[slot] = k;
    fCacheIndex[slot] = static_cast<uint8_t>(best);
    return static_cast<uint8_t>(best);
}

} // namespace corvane
