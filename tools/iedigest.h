// SHA-1 and the pixel digest of an image, the fingerprint the corpus results are compared by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/iebitmap.h"

namespace corvane {

class TIESha1 {
public:
    TIESha1() { Reset(); }
    void Reset();
    void Update(const void* data, size_t size);
    // Lower-case hex of the 20-byte digest; the object must be Reset before it is used again.
    std::string FinalHex();

private:
    void Block(const uint8_t* p);
    uint32_t fH[5];
    uint8_t fBuf[64];
    size_t fBufLen;
    uint64_t fTotal;
};

std::string IESha1Hex(const void* data, size_t size);

// SHA-1 of the pixels as 8-bit blue, green, red, row 0 (the top) first, no row padding: ie1g as
// black or white, ie8p through the palette, ie8g and ie16g (high byte) as gray. The alpha plane
// is left out.
std::string IEBitmapDigest(TIEBitmap& bitmap);

} // namespace corvane
