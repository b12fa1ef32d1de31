// Windows icon and cursor readers.
#pragma once

#include <memory>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Content tests: a plausible icon (type 1) or cursor (type 2) directory at the position; the
// position is kept.
bool ICOTryStream(TStream& stream);
bool CURTryStream(TStream& stream);

// Read the image params.ICO_ImageIndex / params.CUR_ImageIndex of the file at the stream's
// position. The mask is created when needed unless noMask. Failure sets the abort flag.
void ICOReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                   std::unique_ptr<TIEMask>& mask, bool noMask);
void CURReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                   std::unique_ptr<TIEMask>& mask, bool noMask);

} // namespace corvane
