// Windows and OS/2 bitmap reader.
#pragma once

#include <cstdint>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Reads the bitmap that starts at the stream's position; length is the byte length of the
// bitmap data in the stream (0 or less when unknown). Failure sets the abort flag.
void BMPReadStream(TStream& stream, TIEBitmap& bitmap, int64_t length, TIOParamsVals& params, TProgressRec& progress,
                   bool preview);

} // namespace corvane
