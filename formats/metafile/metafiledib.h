// Device-independent bitmaps inside metafile records (block transfers, pattern brushes).
#pragma once

#include <cstdint>

#include "formats/metafile/metafile.h"
#include "platform/iebytes.h"

namespace corvane {

// DIB_RGB_COLORS 0, DIB_PAL_COLORS 1 (colour-table entries are palette indices).
constexpr uint32_t kMfDibRgbColors = 0;
constexpr uint32_t kMfDibPalColors = 1;

// Decodes header (a BITMAPINFO: core or info header and colour table) and bits into out, rows
// top-down. False for what cannot be decoded: an unknown header or compression, a size of 0 or
// past gMetafileMaxBitmapPixels, uncompressed bits shorter than the rows they claim, run-length
// data far too short for its size.
bool MfDecodeDib(TIEByteView header, TIEByteView bits, uint32_t usage, TMfImage& out);
// A packed DIB: the bits follow the header and its colour table.
bool MfDecodePackedDib(TIEByteView dib, uint32_t usage, TMfImage& out);
// The bit count of a DIB header (0 when it is none).
int MfDibBitCount(TIEByteView header);

} // namespace corvane
