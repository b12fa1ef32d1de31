/*
 * Computes SHA-1 digests of byte buffers and of a bitmap's pixels, with libcrypto's functions
 * looked up at run time. One list of function names generates both the table of pointers and the
 * code that fills it, and the first TIESha1 triggers the loading. The pixel digest pulls rows from
 * TIEBgrRows, which brings the handled pixel formats to blue, green, red bytes, and feeds them to
 * TIESha1 in order. Failures to load or to hash surface as exceptions.
 */
#include "tools/iedigest.h"

#include <dlfcn.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

namespace corvane {

namespace {

// libcrypto is opened on the first digest, not linked: it is the largest library the program
// would map, and most runs print no digest.
#define CORVANE_CRYPTO_FUNCTIONS(X) \
    X(EVP_MD_CTX_new)               \
    X(EVP_MD_CTX_free)              \
    X(EVP_DigestInit_ex)            \
    X(EVP_DigestUpdate)             \
    X(EVP_DigestFinal_ex)           \
    X(EVP_sha1)

// Two steps, because # takes its argument unexpanded: the outer macro expands
// OPENSSL_SHLIB_VERSION first, so a value of 3 gives "libcrypto.so.3" and not the macro's name.
#define CORVANE_STRINGIFY2(x) #x
#define CORVANE_STRINGIFY(x) CORVANE_STRINGIFY2(x)
constexpr const char* kLibCrypto = "libcrypto.so." CORVANE_STRINGIFY(OPENSSL_SHLIB_VERSION);

struct TCrypto {
// decltype takes only the type from OpenSSL's header, so naming the function here leaves no symbol
// for the linker to resolve.
#define CORVANE_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_CRYPTO_FUNCTIONS(CORVANE_CRYPTO_POINTER)
#undef CORVANE_CRYPTO_POINTER
};

const TCrypto& Crypto() {
    // Initialised once, even with several threads calling. If the lambda throws, the static stays
    // unset and the next call tries again. The library is never closed, since the pointers lead
    // into it.
    static const TCrypto loaded = [] {
        TCrypto c;
        // The major version the program was built against.
        void* lib = dlopen(kLibCrypto, RTLD_NOW | RTLD_LOCAL);
        if (!lib) throw std::runtime_error(std::string("cannot open ") + kLibCrypto);
#define CORVANE_CRYPTO_LOAD(name)                                   \
    c.name = reinterpret_cast<decltype(c.name)>(dlsym(lib, #name)); \
    if (!c.name) throw std::runtime_error("libcrypto lacks " #name);
        CORVANE_CRYPTO_FUNCTIONS(CORVANE_CRYPTO_LOAD)
#undef CORVANE_CRYPTO_LOAD
        return c;
    }();
    return loaded;
}

// libcrypto fails only when it cannot have memory.
void Check(int ok) {
    if (!ok) throw std::bad_alloc();
}

} // namespace

TIESha1::TIESha1() : fContext(Crypto().EVP_MD_CTX_new()) {
    if (!fContext) throw std::bad_alloc();
    Reset();
}

TIESha1::~TIESha1() { Crypto().EVP_MD_CTX_free(fContext); }

void TIESha1::Reset() { Check(Crypto().EVP_DigestInit_ex(fContext, Crypto().EVP_sha1(), nullptr)); }

void TIESha1::Update(const void* data, size_t size) {
    // Empty input adds nothing to the digest, so data may be null when size is 0.
    if (size > 0) Check(Crypto().EVP_DigestUpdate(fContext, data, size));
}

std::string TIESha1::FinalHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Check(Crypto().EVP_DigestFinal_ex(fContext, digest, &length));
    static const char* kHex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0xA5 gives "a5".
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

TIEBgrRows::TIEBgrRows(TIEBitmap& bitmap)
    : fBitmap(bitmap), fWidth(bitmap.GetWidth()), fFormat(bitmap.GetPixelFormat()) {
    // With the width at 0, Row returns null for every y.
    if (fWidth <= 0 || fFormat == ienull) {
        fWidth = 0;
        return;
    }
    for (int i = 0; i < 256 && i < bitmap.GetPaletteLen(); ++i) fPalette[i] = bitmap.GetPalette(i);
    fOut.resize(static_cast<size_t>(fWidth) * 3);
}

const uint8_t* TIEBgrRows::Row(int y) {
    // The result is either the bitmap's own row or fOut, which the next converted row overwrites:
    // use it before calling again.
    const uint8_t* row = fWidth > 0 ? fBitmap.GetScanLine(y) : nullptr;
    if (!row || fFormat == ie24RGB) return row; // already blue, green, red: the row without its padding
    uint8_t* o = fOut.data();
    for (int x = 0; x < fWidth; ++x, o += 3) {
        switch (fFormat) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
        case ie1g: o[0] = o[1] = o[2] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
        case ie8p: {
            const TRGB c = fPalette[row[x]];
            o[0] = c.b;
            o[1] = c.g;
            o[2] = c.r;
            break;
        }
        case ie8g: o[0] = o[1] = o[2] = row[x]; break;
        case ie16g: {
            uint16_t v;
            // Copied rather than read through a cast pointer, which could break alignment and
            // aliasing rules.
            std::memcpy(&v, row + 2 * x, 2);
            o[0] = o[1] = o[2] = uint8_t(v >> 8);
            break;
        }
        default: break;
        }
    }
    return fOut.data();
}

std::string IEBitmapDigest(TIEBitmap& bitmap) {
    TIESha1 sha;
    TIEBgrRows rows(bitmap);
    for (int y = 0; y < rows.Height(); ++y) {
        const uint8_t* row = rows.Row(y);
        if (!row) break;
        sha.Update(row, rows.RowBytes());
    }
    return sha.FinalHex();
}

} // namespace corvane
