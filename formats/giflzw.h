// GIF LZW decoder.
#pragma once

#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Decodes one frame from the stream (at the minimum-code-size byte) into width * height indices.
// On a decoding error returns false with the stream put back where it was.
bool GIFLZWDecompress(TStream& source, int height, int width, bool interlaced, uint8_t* out);
void GIFLZWCompress();

} // namespace corvane
