// Compression 7 has no decoder yet: its pages end with the reason.
#include "formats/tiff/tiffstrips.h"

namespace corvane {

TIEFailure TIFFDecodeJPEGChunk(const TTIFFPage&, const TTIFFJPEGChunk&, std::vector<uint8_t>&, std::string& reason) {
    reason = "TIFF compression 7 is not decoded";
    return ieFailUnsupported;
}

} // namespace corvane
