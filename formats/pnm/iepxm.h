// Portable bitmap, graymap and pixmap reader (PBM, PGM, PPM).
#pragma once

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// True when the header at the position has a magic "P1".."P6" and a positive width and height;
// the position is kept.
bool TryPXM(TStream& stream);

// Reads the portable-pixmap image at the stream's position. Failure sets the abort flag.
void PXMReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview);

} // namespace corvane
