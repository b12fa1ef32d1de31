// TIFF LZW decoder.
#pragma once

#include "image/ioparams.h"

namespace corvane {

// The next decoded row of rowLen bytes, or nullptr on error. The first call (state null) creates
// the state over data; a call with null data frees the state.
uint8_t* TIFFLZWDecompress(const uint8_t* data, int64_t dataLen, int rowLen, TTIFFLZWState** state);
void TIFFLZWCompress();

} // namespace corvane
