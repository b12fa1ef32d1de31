// HEIF (HEIC) and AVIF images through libheif, opened on the first such file: any top-level image
// (the primary first), with the counts of its depth images and thumbnails.
#pragma once

#include <string>
#include <vector>

#include "image/ieformatdesc.h"

namespace corvane {

constexpr int iefHEIF = 16;
constexpr int iefAVIF = 17;

// The ftyp box that opens the file: its major brand and compatible brands.
struct THEIFBrands {
    std::string Major;
    std::vector<std::string> Compatible;
};
// False when the bytes do not open with an ftyp box.
bool ReadHEIFBrands(const uint8_t* data, int64_t size, THEIFBrands& brands);
// iefHEIF, iefAVIF, or 0 for brands of neither.
int HEIFTypeOfBrands(const THEIFBrands& brands);

bool HEIFTryStream(const TIEContentProbe& probe);
bool AVIFTryStream(const TIEContentProbe& probe);
// Both formats: the file-type code is the dispatch's.
void ReadHEIFStream(const TIEReadCall& call);

// The chroma format of item id's coded picture (hvcC or av1C), from the boxes of the file;
// the first coded picture's when the item has none of its own (a grid of tiles).
TIOHEIFChroma HEIFItemChroma(const uint8_t* data, int64_t size, uint32_t id);

extern const TIEFormatDescriptor kHEIFFormat;
extern const TIEFormatDescriptor kAVIFFormat;

} // namespace corvane
