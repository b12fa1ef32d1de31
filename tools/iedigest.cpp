#include "tools/iedigest.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane {

namespace {
inline uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
} // namespace

void TIESha1::Reset() {
    fH[0] = 0x67452301;
    fH[1] = 0xEFCDAB89;
    fH[2] = 0x98BADCFE;
    fH[3] = 0x10325476;
    fH[4] = 0xC3D2E1F0;
    fBufLen = 0;
    fTotal = 0;
}

void TIESha1::Block(const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = fH[0], b = fH[1], c = fH[2], d = fH[3], e = fH[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    fH[0] += a;
    fH[1] += b;
    fH[2] += c;
    fH[3] += d;
    fH[4] += e;
}

void TIESha1::Update(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    fTotal += size;
    if (fBufLen) {
        const size_t n = std::min(size, 64 - fBufLen);
        std::memcpy(fBuf + fBufLen, p, n);
        fBufLen += n;
        p += n;
        size -= n;
        if (fBufLen < 64) return;
        Block(fBuf);
        fBufLen = 0;
    }
    for (; size >= 64; p += 64, size -= 64) Block(p);
    if (size) std::memcpy(fBuf, p, size);
    fBufLen = size;
}

std::string TIESha1::FinalHex() {
    const uint64_t bits = fTotal * 8;
    const uint8_t one = 0x80;
    Update(&one, 1);
    const uint8_t zero = 0;
    while (fBufLen != 56) Update(&zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (56 - 8 * i));
    Update(len, 8);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    out.reserve(40);
    for (uint32_t h : fH)
        for (int i = 28; i >= 0; i -= 4) out += kHex[(h >> i) & 15];
    return out;
}

std::string IESha1Hex(const void* data, size_t size) {
    TIESha1 sha;
    sha.Update(data, size);
    return sha.FinalHex();
}

std::string IEBitmapDigest(TIEBitmap& bitmap) {
    TIESha1 sha;
    const int w = bitmap.GetWidth();
    const TIEPixelFormat f = bitmap.GetPixelFormat();
    if (w <= 0 || f == ienull) return sha.FinalHex();
    TRGB palette[256] = {};
    for (int i = 0; i < 256 && i < bitmap.GetPaletteLen(); ++i) palette[i] = bitmap.GetPalette(i);
    std::vector<uint8_t> out(static_cast<size_t>(w) * 3);
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanLine(y);
        if (!row) break;
        uint8_t* o = out.data();
        for (int x = 0; x < w; ++x, o += 3) {
            switch (f) {
            case ie1g: o[0] = o[1] = o[2] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
            case ie8p: {
                const TRGB c = palette[row[x]];
                o[0] = c.b;
                o[1] = c.g;
                o[2] = c.r;
                break;
            }
            case ie8g: o[0] = o[1] = o[2] = row[x]; break;
            case ie16g: {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                o[0] = o[1] = o[2] = uint8_t(v >> 8);
                break;
            }
            case ie24RGB: std::memcpy(o, row + 3 * static_cast<size_t>(x), 3); break;
            default: break;
            }
        }
        sha.Update(out.data(), out.size());
    }
    return sha.FinalHex();
}

} // namespace corvane
