#include "formats/tiff/tiflzw.h"

namespace corvane {

// Not decoded yet.
uint8_t* TIFFLZWDecompress(const uint8_t*, int64_t, int, TTIFFLZWState**) { return nullptr; }

// Writing is not part of this program; the hook is kept for the record's interface.
void TIFFLZWCompress() {}

} // namespace corvane
