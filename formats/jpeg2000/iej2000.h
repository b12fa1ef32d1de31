// JPEG 2000 reader (JP2 files and bare code streams).
#pragma once

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Signature tests at the stream's position; the position is kept.
bool J2KTryStreamJP2(TStream& stream);
bool J2KTryStreamJ2K(TStream& stream);

// Decodes the JPEG 2000 data at the stream's position. Failure sets the abort flag.
void J2KReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview);

} // namespace corvane
