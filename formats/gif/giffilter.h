// GIF reader.
#pragma once

#include <memory>
#include <string>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Reads the frame params.GIF_ImageIndex of the GIF at the stream's position; numi counts the
// frames met. The mask is created when needed unless noMask. Failure sets the abort flag.
void ReadGifStream(TStream& stream, TIEBitmap& bitmap, int& numi, TIOParamsVals& params, TProgressRec& progress,
                   bool preview, std::unique_ptr<TIEMask>& mask, bool noMask);

// Opens the named file (raises EFOpenError when it cannot) and reads it with ReadGifStream.
void ReadGif(const std::string& fileName, TIEBitmap& bitmap, int& numi, TIOParamsVals& params, TProgressRec& progress,
             std::unique_ptr<TIEMask>& mask, bool noMask);

} // namespace corvane
