#include "formats/giflzw.h"

namespace corvane {

// Not decoded yet.
bool GIFLZWDecompress(TStream&, int, int, bool, uint8_t*) { return false; }

// Writing is not part of this program; the hook is kept for the record's interface.
void GIFLZWCompress() {}

} // namespace corvane
