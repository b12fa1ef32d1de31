// JPEG-compressed strips and tiles (TIFF compression 7, as TIFF Technical Note 2 defines it):
// each chunk is an abbreviated JPEG stream whose tables may sit in the page's JPEGTables field.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/ietypes.h"

namespace corvane {

struct TTIFFEnv;

// The page's JPEGTables field (a stream of tables only), empty when absent.
std::vector<uint8_t> TIFFReadJPEGTables(const TTIFFEnv& env);

// What a chunk must hold.
struct TTIFFJpegShape {
    int64_t Width = 0;   // pixels of a row of the chunk (page width for strips, tile width for tiles)
    int64_t MaxRows = 0; // rows the chunk may claim (RowsPerStrip or TileLength)
    int Samples = 0;     // samples per pixel the rows carry
    int Photometric = 0; // the page's PhotometricInterpretation
    bool BGR = false;    // colour rows blue first, as the image keeps them
};

// One chunk decoded row by row through the JPEG library, with its own colour conversion:
// YCbCr data of any subsampling arrive as RGB, RGB and grey as stored, CMYK as ink amounts
// (the inverted inks of an Adobe-marked stream turned back). A frame wider or taller than the
// chunk, or with another number of components, is refused before anything is decoded; library
// errors leave through its error exit and end the chunk.
class TTIFFJpegChunk {
public:
    TTIFFJpegChunk(const std::vector<uint8_t>& tables, const uint8_t* data, int64_t size, const TTIFFJpegShape& shape);
    ~TTIFFJpegChunk();
    TTIFFJpegChunk(const TTIFFJpegChunk&) = delete;
    TTIFFJpegChunk& operator=(const TTIFFJpegChunk&) = delete;

    // The next row, Width x Samples bytes, into dst. Rows beyond a frame shorter or narrower than
    // the chunk are zeros. False once the chunk cannot be decoded; Failure() tells why.
    bool Row(uint8_t* dst);
    TIEFailure Failure() const;
    // The frame was smaller than the chunk, or its data ended early.
    bool Short() const;

private:
    struct TState;
    std::unique_ptr<TState> f;
};

} // namespace corvane
