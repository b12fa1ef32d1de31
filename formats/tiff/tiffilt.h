// TIFF reader.
#pragma once

#include <memory>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Reads the page params->TIFF_ImageIndex of the TIFF file at the stream's position and counts the
// pages into numi. bitmap and params may be null (page counting). alphaMask is created when
// needed unless alphaOff; relativeOffsets makes offsets count from the stream's entry position.
// Failure sets the abort flag.
void TIFFReadStream(TIEBitmap* bitmap, TStream& stream, int& numi, TIOParamsVals* params, TProgressRec& progress,
                    bool preview, std::unique_ptr<TIEMask>& alphaMask, bool relativeOffsets, bool alphaOff);

} // namespace corvane
