// PNG reader.
#pragma once

#include <memory>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// True when the 8 bytes at the position are the PNG signature; the position is kept.
bool IsPNGStream(TStream& stream);

// Reads the PNG at the stream's position. The mask is created when needed unless noMask.
// Failure sets the abort flag.
void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
                   std::unique_ptr<TIEMask>& mask, bool noMask);

} // namespace corvane
