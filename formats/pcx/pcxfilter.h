// PCX reader.
#pragma once

#include <cstdint>
#include <string>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Reads the PCX image at the stream's position; length is the byte size of the PCX data from the
// header on. Failure sets the abort flag.
void ReadPcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int64_t length, TProgressRec& progress,
                   bool preview);

// Opens the named file (raises EFOpenError when it cannot) and reads it with ReadPcxStream.
void ReadPcx(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

} // namespace corvane
