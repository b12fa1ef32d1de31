// Targa reader.
#pragma once

#include <memory>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// True when the 18-byte header at the position has a known image type and pixel depth and the
// data do not start like a portable-pixmap header; the position is kept.
bool TryTGA(TStream& stream);

// Reads the Targa image from the stream's position to its end. The mask is created when needed
// unless noMask. Failure sets the abort flag.
void ReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
                   std::unique_ptr<TIEMask>& mask, bool noMask);

} // namespace corvane
