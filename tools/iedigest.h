// SHA-1 and the pixel digest of an image, the fingerprint the corpus results are compared by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The rows of an image as 8-bit blue, green, red, no row padding: ie1g as black or white, ie8p
// through the palette, ie8g and ie16g (high byte) as gray. The alpha plane is left out.
class TIEBgrRows {
public:
    explicit TIEBgrRows(TIEBitmap& bitmap);
    int Width() const { return fWidth; }
    int Height() const { return fWidth > 0 ? fBitmap.GetHeight() : 0; }
    size_t RowBytes() const { return static_cast<size_t>(fWidth) * 3; }
    // Row y (0 is the top); valid until the next call. Null when the image has no such row.
    const uint8_t* Row(int y);

private:
    TIEBitmap& fBitmap;
    int fWidth;
    TIEPixelFormat fFormat;
    TRGB fPalette[256] = {};
    std::vector<uint8_t> fOut;
};

// SHA-1 of the pixels as TIEBgrRows gives them, row 0 (the top) first.
std::string IEBitmapDigest(TIEBitmap& bitmap);

} // namespace corvane
