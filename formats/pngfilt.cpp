/*
 * Tells a PNG by its eight signature bytes, leaving the stream where it was; the load call only
 * raises the abort flag.
 */
#include "formats/pngfilt.h"

#include <cstring>

#include "image/iebytes.h"

namespace corvane {

namespace {
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

bool IsPNGStream(TStream& stream) {
    const int64_t start = stream.GetPosition();
    uint8_t head[8];
    const int64_t got = IEReadPadded(stream, head, sizeof head);
    stream.SetPosition(start);
    // The count comes first: with fewer than eight bytes read, the signature is not compared.
    return got == 8 && std::memcmp(head, kPngSignature, 8) == 0;
}

// No PNG decoder yet: report the file as unread.
void ReadPNGStream(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec& progress, bool,
                   std::unique_ptr<TIEMask>&, bool) {
    progress.Abort();
}

} // namespace corvane
