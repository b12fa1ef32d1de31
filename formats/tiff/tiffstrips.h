// The image stage of the TIFF reader: strips and tiles read from the stream, each row
// decompressed and converted into the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/tiff/tiffenv.h"
#include "image/ieutils.h"
#include "image/ioparams.h"

namespace corvane {

// TIFF tag values of compression and photometric interpretation.
enum : int {
    kTIFFCompNone = 1, kTIFFCompHuffman = 2, kTIFFCompFax3 = 3, kTIFFCompFax4 = 4, kTIFFCompLZW = 5,
    kTIFFCompOldJPEG = 6, kTIFFCompJPEG = 7, kTIFFCompPackBits = 32773
};
enum : int {
    kTIFFPhotoWhiteIsZero = 0, kTIFFPhotoBlackIsZero = 1, kTIFFPhotoRGB = 2, kTIFFPhotoPalette = 3,
    kTIFFPhotoMask = 4, kTIFFPhotoSeparated = 5, kTIFFPhotoYCbCr = 6, kTIFFPhotoCIELab = 8
};

// What one page's tags say about its pixels.
struct TTIFFPage {
    int64_t Width = 0;
    int64_t Height = 0;
    int Samples = 1;
    int Bits = 1;
    int64_t RowsPerStrip = 0;
    int64_t TileWidth = -1;
    int64_t TileLength = -1;
    int Photometric = kTIFFPhotoRGB;
    int Planar = 1;
    int Orientation = 1;
    int Compression = kTIFFCompNone;
    std::vector<uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
    std::vector<TRGB> ColorMap;
    int Predictor = 1;
    uint32_t T4Options = 0;
    int FillOrder = 1;
    std::string Software;
    int ExtraSamples = 0;
    TTIFFLZWDecompFunc LZW = nullptr;
    TIEMask* Mask = nullptr;   // the alpha mask in use, or null
    std::vector<uint8_t> JPEGTables;   // compression 7: the tables the chunks' streams leave out
};

// Strips, chunky or planar. Failure sets the abort flag.
void TIFFReadStrips(const TTIFFEnv& env, const TTIFFPage& page, TIEBitmap& bitmap, TProgressRec& progress);
// Tiles, chunky only; the tiles on the right and bottom edges are cut to the page.
void TIFFReadTiles(const TTIFFEnv& env, const TTIFFPage& page, const std::vector<uint32_t>& offsets,
                   const std::vector<uint32_t>& counts, TIEBitmap& bitmap, TProgressRec& progress);

// One CIE L*a*b* pixel (8-bit L, signed a and b) to red, green, blue.
void IECIELAB2RGB(uint8_t l, uint8_t a, uint8_t b, uint8_t& red, uint8_t& green, uint8_t& blue);

// PackBits (TIFF 6.0, section 9) from src into exactly rowLen bytes of dst; returns the source
// bytes used. The part of a row the data end before is zeros.
int64_t TIFFUnpackBitsRow(const uint8_t* src, int64_t size, uint8_t* dst, int64_t rowLen);

} // namespace corvane
