#include "image/ieproc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/iebits1.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {

// Pixel access by depth; values travel as uint32_t.
struct TPix1 {
    static uint32_t Get(const uint8_t* r, int x) { return IEGetBit1(r, x); }
    static void Set(uint8_t* r, int x, uint32_t v) { IESetBit1(r, x, v != 0); }
};
struct TPix8 {
    static uint32_t Get(const uint8_t* r, int x) { return r[x]; }
    static void Set(uint8_t* r, int x, uint32_t v) { r[x] = uint8_t(v); }
};
struct TPix16 {
    static uint32_t Get(const uint8_t* r, int x) {
        uint16_t v;
        std::memcpy(&v, r + 2 * static_cast<int64_t>(x), 2);
        return v;
    }
    static void Set(uint8_t* r, int x, uint32_t v) {
        const uint16_t w = uint16_t(v);
        std::memcpy(r + 2 * static_cast<int64_t>(x), &w, 2);
    }
};
struct TPix24 {
    static uint32_t Get(const uint8_t* r, int x) {
        const uint8_t* p = r + 3 * static_cast<int64_t>(x);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    static void Set(uint8_t* r, int x, uint32_t v) {
        uint8_t* p = r + 3 * static_cast<int64_t>(x);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
};

// Calls f.template operator()<P>() with the accessor for the bitmap's depth.
template <class F>
void WithDepth(int bitCount, F&& f) {
    switch (bitCount) {
    case 1: f.template operator()<TPix1>(); break;
    case 8: f.template operator()<TPix8>(); break;
    case 16: f.template operator()<TPix16>(); break;
    case 24: f.template operator()<TPix24>(); break;
    default: break;
    }
}

bool HasImage(const TIEBitmap& b) { return b.GetWidth() > 0 && b.GetHeight() > 0 && b.GetPixelFormat() != ienull; }

// Rows are copied out before the next row is asked for: a temporary-file image keeps only the
// row of the last access mapped.
void FlipHorizontal(TIEBitmap& b) {
    const int w = b.GetWidth();
    std::vector<uint8_t> buf(static_cast<size_t>(b.GetRowLen()));
    if (b.GetBitCount() == 1) {
        // A byte at a time: the bytes in reverse order, each with its bits reversed, then the
        // row moved left by the unused bits that came to its front.
        const int bytes = (w + 7) / 8, pad = bytes * 8 - w;
        for (int y = 0; y < b.GetHeight(); ++y) {
            uint8_t* row = b.GetScanLine(y);
            for (int i = 0; i < bytes; ++i) buf[size_t(i)] = kIEReversedBits[row[bytes - 1 - i]];
            if (pad == 0) {
                std::memcpy(row, buf.data(), size_t(bytes));
                continue;
            }
            for (int i = 0; i < bytes; ++i) {
                const unsigned next = i + 1 < bytes ? buf[size_t(i) + 1] : 0u;
                row[i] = static_cast<uint8_t>((buf[size_t(i)] << pad) | (next >> (8 - pad)));
            }
        }
        return;
    }
    WithDepth(b.GetBitCount(), [&]<class P>() {
        for (int y = 0; y < b.GetHeight(); ++y) {
            uint8_t* row = b.GetScanLine(y);
            std::memcpy(buf.data(), row, buf.size());
            for (int x = 0; x < w; ++x) P::Set(row, x, P::Get(buf.data(), w - 1 - x));
        }
    });
}

void FlipVertical(TIEBitmap& b) {
    const size_t len = static_cast<size_t>(b.GetRowLen());
    std::vector<uint8_t> top(len), bottom(len);
    for (int y = 0, z = b.GetHeight() - 1; y < z; ++y, --z) {
        std::memcpy(top.data(), b.GetScanLine(y), len);
        std::memcpy(bottom.data(), b.GetScanLine(z), len);
        std::memcpy(b.GetScanLine(y), bottom.data(), len);
        std::memcpy(b.GetScanLine(z), top.data(), len);
    }
}

// A quarter turn of src into dst (already allocated height x width). Columns of src are gathered
// in bands so that every source row is fetched once per band, not once per pixel.
// 8 x 8 bits, row r in byte r from the top (most significant bit first), to column c in byte c.
uint64_t Transpose8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// Bilevel quarter turns by 8 x 8 blocks: a band of source columns becomes a band of finished
// destination rows, each written once; every source row is copied out before the next is asked for.
void RotateQuarterBilevel(TIEBitmap& src, TIEBitmap& dst, bool counterClockwise) {
    const int w = src.GetWidth(), h = src.GetHeight();
    const int64_t outBytes = (int64_t(h) + 7) / 8;
    constexpr int64_t kBandBytes = int64_t(1) << 22;
    const int64_t bandCols =
        std::max<int64_t>(8, std::min<int64_t>((kBandBytes / outBytes) & ~int64_t(7), (int64_t(w) + 7) & ~int64_t(7)));
    std::vector<uint8_t> out(static_cast<size_t>(bandCols * outBytes));
    std::vector<uint8_t> rows(static_cast<size_t>(8 * (bandCols / 8)));
    for (int64_t x0 = 0; x0 < w; x0 += bandCols) {
        const int64_t x1 = std::min<int64_t>(w, x0 + bandCols);
        const int64_t bx0 = x0 / 8, nb = (x1 + 7) / 8 - bx0;
        std::fill(out.begin(), out.end(), 0);
        for (int y0 = 0; y0 < h; y0 += 8) {
            for (int k = 0; k < 8; ++k) {
                uint8_t* r = rows.data() + k * nb;
                if (y0 + k < h)
                    std::memcpy(r, src.GetScanLine(y0 + k) + bx0, static_cast<size_t>(nb));
                else
                    std::memset(r, 0, static_cast<size_t>(nb));
            }
            for (int64_t b = 0; b < nb; ++b) {
                uint64_t block = 0;
                for (int k = 0; k < 8; ++k) block = (block << 8) | rows[size_t(k * nb + b)];
                if (block == 0) continue;
                block = Transpose8(block);
                for (int c = 0; c < 8; ++c) {
                    const int64_t sx = (bx0 + b) * 8 + c;
                    if (sx >= x1) break;
                    unsigned bits = unsigned(block >> (56 - 8 * c)) & 0xFF; // rows y0.. from the top bit
                    if (!bits) continue;
                    uint8_t* o = &out[size_t((sx - x0) * outBytes)];
                    if (counterClockwise) {
                        o[y0 >> 3] = static_cast<uint8_t>(bits);
                        continue;
                    }
                    // Clockwise the rows run backwards from position h - 1.
                    bits = kIEReversedBits[bits];
                    int64_t pos = int64_t(h) - 8 - y0;
                    if (pos < 0) {
                        bits = (bits << -pos) & 0xFF;
                        pos = 0;
                    }
                    const int64_t at = pos >> 3;
                    const int shift = int(pos & 7);
                    o[at] |= static_cast<uint8_t>(bits >> shift);
                    if (shift && at + 1 < outBytes) o[at + 1] |= static_cast<uint8_t>(bits << (8 - shift));
                }
            }
        }
        for (int64_t sx = x0; sx < x1; ++sx)
            std::memcpy(dst.GetScanLine(int(counterClockwise ? w - 1 - sx : sx)), &out[size_t((sx - x0) * outBytes)],
                        static_cast<size_t>(outBytes));
    }
}

void RotateQuarter(TIEBitmap& src, TIEBitmap& dst, bool counterClockwise) {
    const int w = src.GetWidth();
    const int h = src.GetHeight();
    constexpr int64_t kBandPixels = int64_t(1) << 22;
    const int band = static_cast<int>(std::clamp<int64_t>(kBandPixels / h, 1, w));
    if (src.GetBitCount() == 1) {
        RotateQuarterBilevel(src, dst, counterClockwise);
        return;
    }
    std::vector<uint32_t> cols(static_cast<size_t>(band) * static_cast<size_t>(h));
    WithDepth(src.GetBitCount(), [&]<class P>() {
        for (int x0 = 0; x0 < w; x0 += band) {
            const int x1 = std::min(w, x0 + band);
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = src.GetScanLine(y);
                for (int x = x0; x < x1; ++x) cols[static_cast<size_t>(x - x0) * h + y] = P::Get(row, x);
            }
            for (int x = x0; x < x1; ++x) {
                const uint32_t* col = &cols[static_cast<size_t>(x - x0) * h];
                // Counter-clockwise the right column becomes the top row; clockwise the left
                // column becomes the top row, read bottom to top.
                uint8_t* out = dst.GetScanLine(counterClockwise ? w - 1 - x : x);
                if (counterClockwise)
                    for (int i = 0; i < h; ++i) P::Set(out, i, col[i]);
                else
                    for (int i = 0; i < h; ++i) P::Set(out, i, col[h - 1 - i]);
            }
        }
    });
}

// Nearest-neighbour rotation about the centres; fill where no source pixel lands.
void RotateFree(TIEBitmap& src, TIEBitmap& dst, double radians, uint32_t fill) {
    const double c = std::cos(radians), s = std::sin(radians);
    const double cxs = src.GetWidth() / 2.0, cys = src.GetHeight() / 2.0;
    const double cxd = dst.GetWidth() / 2.0, cyd = dst.GetHeight() / 2.0;
    const int sw = src.GetWidth(), sh = src.GetHeight();
    WithDepth(src.GetBitCount(), [&]<class P>() {
        for (int yd = 0; yd < dst.GetHeight(); ++yd) {
            // The destination row stays valid while source rows are fetched: the two bitmaps map
            // their rows independently.
            uint8_t* out = dst.GetScanLine(yd);
            const double dy = yd + 0.5 - cyd;
            int lastY = -1;
            const uint8_t* srow = nullptr;
            for (int xd = 0; xd < dst.GetWidth(); ++xd) {
                const double dx = xd + 0.5 - cxd;
                const double xs = std::floor(cxs + dx * c - dy * s);
                const double ys = std::floor(cys + dx * s + dy * c);
                if (xs < 0 || ys < 0 || xs >= sw || ys >= sh) {
                    P::Set(out, xd, fill);
                    continue;
                }
                const int iy = static_cast<int>(ys);
                if (iy != lastY) {
                    srow = src.GetScanLine(iy);
                    lastY = iy;
                }
                P::Set(out, xd, P::Get(srow, static_cast<int>(xs)));
            }
        }
    });
}

// The palette index closest to black, the fill of a palette image.
uint32_t DarkestIndex(const TIEBitmap& b) {
    uint32_t best = 0;
    int bestSum = 1 << 30;
    for (int i = 0; i < b.GetPaletteLen(); ++i) {
        const TRGB p = b.GetPalette(i);
        const int sum = p.r * p.r + p.g * p.g + p.b * p.b;
        if (sum < bestSum) {
            bestSum = sum;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

// Moves the pixels of b into src (a platform raster stays b's, so it is copied instead).
void TakePixels(TIEBitmap& b, TIEBitmap& src) {
    if (b.GetLocation() == ieTBitmap) {
        src.SetLocation(ieMemory);
        src.Assign(b);
    } else {
        b.SwitchTo(src);
    }
}

} // namespace

void _FlipEx(TIEBitmap& bitmap, TFlipDir dir) {
    if (!HasImage(bitmap)) return;
    if (dir == fdHorizontal)
        FlipHorizontal(bitmap);
    else
        FlipVertical(bitmap);
    if (bitmap.GetHasAlphaChannel()) _FlipEx(*bitmap.GetAlphaChannel(), dir);
}

void _RotateEx(TIEBitmap& bitmap, double angle) {
    if (!HasImage(bitmap) || !std::isfinite(angle)) return;
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    int quarter = -1;
    for (int k = 0; k <= 4; ++k)
        if (std::fabs(a - 90.0 * k) < 1e-9) quarter = k % 4;
    if (quarter == 0) return;
    if (quarter == 2) {
        _FlipEx(bitmap, fdHorizontal);
        _FlipEx(bitmap, fdVertical);
        return;
    }

    const bool full = bitmap.GetFull();
    std::unique_ptr<TIEBitmap> alpha = bitmap.DetachAlphaChannel();
    TIEBitmap src;
    TakePixels(bitmap, src);
    const int w = src.GetWidth(), h = src.GetHeight();
    int64_t nw = h, nh = w;
    const double radians = a * M_PI / 180.0;
    if (quarter < 0) {
        const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
        nw = std::max<int64_t>(1, std::llround(w * c + h * s));
        nh = std::max<int64_t>(1, std::llround(w * s + h * c));
        if (nw > INT32_MAX || nh > INT32_MAX)
            throw EIEOutOfMemory("Not enough memory for an image of " + std::to_string(nw) + " x " +
                                 std::to_string(nh) + " pixels");
    }
    bitmap.Allocate(static_cast<int>(nw), static_cast<int>(nh), src.GetPixelFormat());
    for (int i = 0; i < src.GetPaletteLen(); ++i) bitmap.SetPalette(i, src.GetPalette(i));

    auto turn = [&](TIEBitmap& from, TIEBitmap& to, uint32_t fill) {
        if (quarter == 1)
            RotateQuarter(from, to, true);
        else if (quarter == 3)
            RotateQuarter(from, to, false);
        else
            RotateFree(from, to, radians, fill);
    };
    turn(src, bitmap, src.GetPixelFormat() == ie8p ? DarkestIndex(src) : 0);
    if (alpha && alpha->GetWidth() == w && alpha->GetHeight() == h && alpha->GetPixelFormat() == ie8g)
        turn(*alpha, *bitmap.GetAlphaChannel(), 0);
    bitmap.SetFull(quarter > 0 && full);
}

// The mirror comes before the quarter turn in 5 and 7: the other order gives the other one.
void IEAdjustOrientation(TIEBitmap& bitmap, int orientation) {
    switch (orientation) {
    case 2: _FlipEx(bitmap, fdHorizontal); break;
    case 3:
        _FlipEx(bitmap, fdVertical);
        _FlipEx(bitmap, fdHorizontal);
        break;
    case 4: _FlipEx(bitmap, fdVertical); break;
    case 5:
        _FlipEx(bitmap, fdHorizontal);
        _RotateEx(bitmap, 90);
        break;
    case 6: _RotateEx(bitmap, -90); break;
    case 7:
        _FlipEx(bitmap, fdHorizontal);
        _RotateEx(bitmap, -90);
        break;
    case 8: _RotateEx(bitmap, 90); break;
    default: break;
    }
}

} // namespace corvane
