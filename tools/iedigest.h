// SHA-1 and the pixel digest of an image, the fingerprint the corpus results are compared by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "image/iebitmap.h"

struct evp_md_ctx_st;

namespace corvane {

// SHA-1 over OpenSSL's libcrypto, which takes the processor's SHA instructions where it has them.
class TIESha1 {
public:
    TIESha1();
    ~TIESha1();
    TIESha1(const TIESha1&) = delete;
    TIESha1& operator=(const TIESha1&) = delete;
    void Reset();
    void Update(const void* data, size_t size);
    // Lower-case hex of the 20-byte digest; the object must be Reset before it is used again.
    std::string FinalHex();

private:
    evp_md_ctx_st* fContext;
};

std::string IESha1Hex(const void* data, size_t size);

// SHA-1 of the pixels as 8-bit blue, green, red, row 0 (the top) first, no row padding: ie1g as
// black or white, ie8p through the palette, ie8g and ie16g (high byte) as gray. The alpha plane
// is left out.
std::string IEBitmapDigest(TIEBitmap& bitmap);
// The rows the digest is taken of, top first, each as width x 3 bytes.
void IEBitmapBGRRows(TIEBitmap& bitmap, const std::function<void(const uint8_t* row, size_t bytes)>& each);

} // namespace corvane
