// JPEG reader.
#pragma once

#include <cstdint>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Decodes the JPEG image found at the stream's position (or up to 99 bytes after it) and fills
// the JPEG fields of the record and its marker list. Decoder errors (a broken file) set the abort
// flag. The platform's failures, an exception of the stream or EIEOutOfMemory for an image the
// machine cannot hold, set it too and are raised again once the decoder is cleaned up.
void ReadJPegStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                    bool preview);

// Position of the first FF D8 FF among the 100 positions from the current one, or -1.
// The stream is left where it was.
int32_t JpegTryStream(TStream& stream);

// After the EXIF block of a JPEG file was read: 1 x 1 is what a file without a JFIF density
// reports, so the EXIF resolution (unit 3: per centimetre) takes its place. A resolution that
// comes out below 1 gives the screen's.
void JpegResolutionFromExif(TIOParamsVals& params);
// The quality setting (1 to 100) of a libjpeg-style encoder that made a luminance table of 64
// values in natural order.
int JpegEstimateQuality(const uint16_t* table);

} // namespace corvane
