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
    kTIFFCompNone = 1,
    kTIFFCompHuffman = 2,
    kTIFFCompFax3 = 3,
    kTIFFCompFax4 = 4,
    kTIFFCompLZW = 5,
    kTIFFCompOldJPEG = 6,
    kTIFFCompJPEG = 7,
    kTIFFCompDeflate = 8,
    kTIFFCompPackBits = 32773,
    kTIFFCompAdobeDeflate = 32946
};
enum : int {
    kTIFFPhotoWhiteIsZero = 0,
    kTIFFPhotoBlackIsZero = 1,
    kTIFFPhotoRGB = 2,
    kTIFFPhotoPalette = 3,
    kTIFFPhotoMask = 4,
    kTIFFPhotoSeparated = 5,
    kTIFFPhotoYCbCr = 6,
    kTIFFPhotoCIELab = 8
};

// Separate planes a page may have (one per sample).
constexpr int kTIFFMaxPlanes = 16;

// SampleFormat values.
enum : int { kTIFFSampleUInt = 1, kTIFFSampleInt = 2, kTIFFSampleFloat = 3 };

// What one page's tags say about its pixels.
struct TTIFFPage {
    int64_t Width = 0;
    int64_t Height = 0;
    int Samples = 1;
    int Bits = 1;
    int SampleFormat = kTIFFSampleUInt;
    // SMinSampleValue and SMaxSampleValue of float samples (one value stands for all samples).
    double SMin = 0.0;
    double SMax = 1.0;
    int64_t RowsPerStrip = 0;
    int64_t TileWidth = -1;
    int64_t TileLength = -1;
    int Photometric = kTIFFPhotoRGB;
    int Planar = 1;
    int Orientation = 1;
    int Compression = kTIFFCompNone;
    std::vector<uint64_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
    std::vector<TRGB> ColorMap; // 2^Bits entries
    int Predictor = 1;
    uint32_t T4Options = 0;
    int FillOrder = 1;
    std::string Software;
    int ExtraSamples = 0; // the first ExtraSamples value
    int AlphaSample = -1; // the sample that goes to the alpha mask, or -1
    // YCbCrSubSampling (horizontal, vertical), YCbCrCoefficients and ReferenceBlackWhite, with
    // TIFF 6.0's defaults for those absent.
    int SubH = 2, SubV = 2;
    double Luma[3] = {0.299, 0.587, 0.114};
    double RefBW[6] = {0, 255, 128, 255, 128, 255};
    std::vector<uint8_t> JPEGTables;
    TTIFFLZWDecompFunc LZW = nullptr;
    TIEMask* Mask = nullptr; // the alpha mask in use, or null
};

// Why the page's pixels cannot be decoded ("TIFF compression 34676 is not decoded"); empty
// when they can.
std::string TIFFUndecodedReason(const TTIFFPage& page);

// One compression-7 strip or tile: Width x Rows pixels of Samples 8-bit samples wanted (all the
// page's samples, or one for a plane of a PlanarConfiguration 2 page).
struct TTIFFJPEGChunk {
    const uint8_t* Data = nullptr;
    int64_t Size = 0;
    int64_t Width = 0;
    int64_t Rows = 0;
    int Samples = 1;
    bool BGR = false; // three colour samples wanted blue first
};
class TTIFFJpegDecoder;
// Decodes a compression-7 chunk of the page through decoder (kept from chunk to chunk) into
// rows[0, Rows), Width x Samples bytes each: chunky rows, YCbCr data already turned into RGB (or
// BGR when the chunk asks). Returns ieFailNone, or why it could not, with the reason; shortData
// is set when the frame was smaller than the chunk or its data ended early (the rest zeros).
TIEFailure TIFFDecodeJPEGChunk(const TTIFFPage& page, const TTIFFJPEGChunk& chunk, TTIFFJpegDecoder& decoder,
                               uint8_t* const* rows, std::string& reason, bool& shortData);

// Inflates zlib data into out[0, want); returns the bytes made. Stops at want, so a chunk that
// would inflate to more than its rows need costs no more than its rows. False on corrupt data
// (the bytes made before stay in out).
bool TIFFInflateChunk(const uint8_t* data, int64_t size, uint8_t* out, int64_t want, int64_t& made);

// Strips, chunky or planar. Failure sets the abort flag.
void TIFFReadStrips(const TTIFFEnv& env, const TTIFFPage& page, TIEBitmap& bitmap, TProgressRec& progress);
// Tiles, chunky or planar; the tiles on the right and bottom edges are cut to the page.
void TIFFReadTiles(const TTIFFEnv& env, const TTIFFPage& page, const std::vector<uint64_t>& offsets,
                   const std::vector<uint64_t>& counts, TIEBitmap& bitmap, TProgressRec& progress);

// Threads a page's strips or tiles are decoded on: 0 (the default) lets the page's size choose;
// n > 0 takes up to n (never more than four, nor the machine's cores) for any page of two chunks
// or more that may be decoded side by side. The pixels and the outcome are the same either way.
void TIFFSetChunkThreads(int threads);

// One CIE L*a*b* pixel (8-bit L, signed a and b) to red, green, blue.
void IECIELAB2RGB(uint8_t l, uint8_t a, uint8_t b, uint8_t& red, uint8_t& green, uint8_t& blue);

// PackBits (TIFF 6.0, section 9) from src into exactly rowLen bytes of dst; returns the source
// bytes used. A row the data ends inside keeps what it had.
int64_t TIFFUnpackBitsRow(const uint8_t* src, int64_t size, uint8_t* dst, int64_t rowLen);

} // namespace corvane
