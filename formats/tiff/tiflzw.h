// TIFF LZW decoder.
#pragma once

#include "image/ioparams.h"

namespace corvane {

// The next decoded row of rowLen bytes, or nullptr on error. The first call (state null) creates
// the state over the dataLen bytes of data; later calls continue where the last one stopped; a
// call with null data frees the state. A row the data ends inside is completed with zeros.
uint8_t* TIFFLZWDecompress(const uint8_t* data, int64_t dataLen, int rowLen, TTIFFLZWState** state);

} // namespace corvane
