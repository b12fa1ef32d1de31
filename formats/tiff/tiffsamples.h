// The samples of a TIFF page: which layouts are decoded, and the conversion of decoded rows
// (any depth, integer or float, chunky or planar, YCbCr blocks) into the 24-bit or 1-bit image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/tiff/tiffstrips.h"
#include "image/iereadkit.h"

namespace corvane {

// A 16-bit sample to 8 bits, v / 257 cut to a whole number: the scale the other readers of such
// files use.
inline uint8_t IEScale16To8(uint16_t v) { return static_cast<uint8_t>(v / 257); }

// Colour samples of a photometric interpretation (the samples beyond them are extra samples).
int TIFFColourSamples(int photometric);

// Undoes the predictor of one decoded row of one plane: width pixels of samples samples, in
// the file's byte order.
void TIFFUndoPredictor(const TTIFFPage& page, bool intel, uint8_t* row, int64_t width, int samples);

// Decoded rows into the image. A unit is one decoded row of every plane, or for subsampled
// YCbCr one row of blocks, which stands for SubV image rows.
class TTIFFRowConverter {
public:
    // The page must be one TIFFUndecodedReason accepts.
    TTIFFRowConverter(const TTIFFPage& page, bool intel);
    int Planes() const { return fPlanes; }
    int UnitRows() const { return fUnitRows; }
    // JPEG chunks of the page are to be decoded blue first: their rows are then the image's own.
    bool JPEGAsBGR() const { return fJPEGAsBGR; }
    // Rows are 8-bit RGB, one plane, each its own unit: IERGBToBGR is their whole conversion.
    bool RowsAreRGB() const { return fLayout == lRGB8 && fPage.Samples == 3 && fPlanes == 1 && fUnitRows == 1; }
    // Bytes of one plane's part of a unit for a chunk width pixels wide; 0 when too large.
    int64_t UnitBytes(int64_t width) const;
    // Converts a unit (one pointer per plane) into image rows y .. y + rows - 1, n pixels from
    // column x0 (rows is at most UnitRows()).
    void Convert(const uint8_t* const* planes, TIEBitmap& bitmap, int64_t x0, int64_t n, int64_t y, int64_t rows);

private:
    enum TLayout { lRGB8, lRGB555, lPaletteAlpha, lPalette, lGray8, lBilevel, lCMYK, lLab, lYCbCr, lGeneric };
    void Chunky(const uint8_t* src, uint8_t* dst, int64_t x0, int64_t n, int64_t y);
    void Generic(const uint8_t* const* planes, uint8_t* dst, int64_t x0, int64_t n, int64_t y);
    // count samples of a row, the first at sample index first and then every step, as 16-bit
    // values (palette indexes as they are) into out, every stride.
    void Quanta(const uint8_t* src, int64_t first, int64_t step, int64_t count, uint16_t* out, int stride) const;
    void YCbCr(const uint8_t* src, TIEBitmap& bitmap, int64_t x0, int64_t n, int64_t y, int64_t rows);
    void YCbCrPixel(int yy, int cb, int cr, uint8_t* d) const;
    uint8_t* MaskRow(int64_t y) const;

    const TTIFFPage& fPage;
    bool fIntel;
    TLayout fLayout = lGeneric;
    int fPlanes = 1;
    int fUnitRows = 1;
    bool fInvert = false;
    bool fJPEGAsBGR = false;
    int fGrayShift = 8;
    bool fRawIndex = false; // palette indexes, not scaled values
    TIEPalette256 fPalette;
    std::vector<uint16_t> fScale; // integer sample value to 16 bits, for depths up to 16
    std::vector<uint8_t> fChunky; // planes interleaved
    std::vector<uint8_t> fUnpacked;
    std::vector<uint16_t> fQuanta;
    int32_t fYTab[256] = {}, fCrR[256] = {}, fCbB[256] = {}, fCrG[256] = {}, fCbG[256] = {};
};

} // namespace corvane
