#include "tools/iedigest.h"

#include <cstring>
#include <new>
#include <vector>

#include <openssl/evp.h>

namespace corvane {

namespace {

// libcrypto fails only when it cannot have memory.
void Check(int ok) {
    if (!ok) throw std::bad_alloc();
}

} // namespace

TIESha1::TIESha1() : fContext(EVP_MD_CTX_new()) {
    if (!fContext) throw std::bad_alloc();
    Reset();
}

TIESha1::~TIESha1() { EVP_MD_CTX_free(fContext); }

void TIESha1::Reset() { Check(EVP_DigestInit_ex(fContext, EVP_sha1(), nullptr)); }

void TIESha1::Update(const void* data, size_t size) {
    if (size > 0) Check(EVP_DigestUpdate(fContext, data, size));
}

std::string TIESha1::FinalHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Check(EVP_DigestFinal_ex(fContext, digest, &length));
    static const char* kHex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string IESha1Hex(const void* data, size_t size) {
    TIESha1 sha;
    sha.Update(data, size);
    return sha.FinalHex();
}

void IEBitmapBGRRows(TIEBitmap& bitmap, const std::function<void(const uint8_t* row, size_t bytes)>& each) {
    const int w = bitmap.GetWidth();
    const TIEPixelFormat f = bitmap.GetPixelFormat();
    if (w <= 0 || f == ienull) return;
    TRGB palette[256] = {};
    for (int i = 0; i < 256 && i < bitmap.GetPaletteLen(); ++i) palette[i] = bitmap.GetPalette(i);
    std::vector<uint8_t> out(static_cast<size_t>(w) * 3);
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanLine(y);
        if (!row) break;
        if (f == ie24RGB) {
            // Already blue, green, red: the row without its padding.
            each(row, out.size());
            continue;
        }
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
            default: break;
            }
        }
        each(out.data(), out.size());
    }
}

std::string IEBitmapDigest(TIEBitmap& bitmap) {
    TIESha1 sha;
    IEBitmapBGRRows(bitmap, [&](const uint8_t* row, size_t bytes) { sha.Update(row, bytes); });
    return sha.FinalHex();
}

} // namespace corvane
