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
void ReadJPegStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview);

// Position of the first FF D8 FF among the 100 positions from the current one, or -1.
// The stream is left where it was.
int32_t JpegTryStream(TStream& stream);

// The quantisation tables a JPEG file can define.
constexpr int kJpegQuantTables = 4;

// After the EXIF block of a JPEG file was read: 1 x 1 is what a file without a JFIF density
// reports, so the EXIF resolution (unit 3: per centimetre) takes its place. A resolution that
// comes out below 1 gives the screen's.
void JpegResolutionFromExif(TIOParamsVals& params);
// The quality (1 to 100) of a file's quantisation tables (64 values each, natural order; a null
// entry is a table the file does not define), estimated as ImageMagick does: the sum of all the
// tables and a hash of four values are matched against the standard tables scaled by each quality
// (luminance and chrominance when the file has two tables, luminance alone otherwise). A file of a
// libjpeg-style encoder gives its quality setting; 0 when the tables resemble no quality.
int JpegEstimateQuality(const uint16_t* const tables[kJpegQuantTables]);
// The same for a file that holds only the luminance table.
int JpegEstimateQuality(const uint16_t* luminance);

} // namespace corvane
