// The colour and XMP chunks of a PNG file: iCCP, iTXt "XML:com.adobe.xmp", gAMA and cHRM.
#pragma once

#include <cstddef>
#include <string>

#include "image/ioparams.h"
#include "platform/libpng.h"

namespace corvane {

// The raw chunk data as libpng hands it over, the first of each kind.
struct TPngMetadata {
    std::string ICCChunk;
    bool HasICC = false;
    std::string XMPChunk;
    bool HasXMP = false;
};

// Keeps the chunk when it is the first iCCP, or the first iTXt with the XMP keyword.
void PNGKeepMetadataChunk(const char* name, const uint8_t* data, size_t size, TPngMetadata& kept);
// Inflates what was kept (with a cap) into the record's profile and packet, or a note on why not.
void PNGApplyMetadata(const TPngMetadata& kept, TIOParamsVals& params);
void PNGReadGammaChromaticities(png_structp png, png_infop info, TIOParamsVals& params);

} // namespace corvane
