// The EXIF block of a JPEG APP1 marker.
#pragma once

#include "image/ioparams.h"

namespace corvane {

// Parses an APP1 payload into the EXIF fields of params. Returns true when the payload began
// with the EXIF identifier and was read, false (nothing changed) otherwise.
bool LoadEXIFFromStandardBuffer(const void* buffer, int length, TIOParamsVals& params);

// A TIFF block of EXIF tags as the newer containers keep it, with or without the identifier in
// front, read as an APP1 payload is. Its resolution, when it gives one, becomes DpiX and DpiY.
bool LoadEXIFFromTIFFBlock(const uint8_t* data, size_t length, TIOParamsVals& params);

} // namespace corvane
