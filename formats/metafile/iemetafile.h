// Windows metafile (WMF) and enhanced metafile (EMF) import.
#pragma once

#include <string>

#include "image/ieutils.h"
#include "image/ioparams.h"

namespace corvane {

// Loads the metafile and renders it into bitmap as a 24-bit raster filled with background first.
// width or height -1 derives that side from the other and the metafile's proportions (both -1:
// the metafile's own size); the larger side is held to 2800. Writes FileType (10 enhanced, 9
// otherwise), BitsPerSample, SamplesPerPixel, Width, Height, DpiX, DpiY and frees the palette.
// A metafile that cannot be read or gives a zero size sets the abort flag and empties FileName
// and FileType.
void IEImportMetafile(const std::string& fileName, int width, int height, TRGB background, TIEBitmap& bitmap,
                      TIOParamsVals& params, TProgressRec& progress);

} // namespace corvane
