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

// The chunks of a page decoded through the JPEG library, with its own colour conversion: YCbCr
// data of any subsampling arrive as RGB, RGB and grey as stored, CMYK as ink amounts (the
// inverted inks of an Adobe-marked stream turned back). One decompressor serves chunk after chunk
// with the JPEGTables read into it once; a chunk that brings tables of its own, has several
// scans or fails leaves it to be made afresh, so every chunk meets the tables the page alone
// gives, whatever came before it. A frame wider or taller than the chunk, or with another number
// of components, is refused before anything is decoded; library errors leave through its error
// exit and end the chunk.
class TTIFFJpegDecoder {
public:
    explicit TTIFFJpegDecoder(const std::vector<uint8_t>& tables);
    ~TTIFFJpegDecoder();
    TTIFFJpegDecoder(const TTIFFJpegDecoder&) = delete;
    TTIFFJpegDecoder& operator=(const TTIFFJpegDecoder&) = delete;

    // Starts a chunk; false when it cannot be decoded (Failure() tells why).
    bool Begin(const uint8_t* data, int64_t size, const TTIFFJpegShape& shape);
    // The next n rows, Width x Samples bytes each, into rows[0, n). Rows beyond a frame shorter
    // or narrower than the chunk are zeros. False once the chunk cannot be decoded.
    bool Rows(uint8_t* const* rows, int64_t n);
    TIEFailure Failure() const;
    // The frame was smaller than the chunk, or its data ended early.
    bool Short() const;

private:
    struct TState;
    std::unique_ptr<TState> f;
};

// One chunk decoded row by row.
class TTIFFJpegChunk {
public:
    TTIFFJpegChunk(const std::vector<uint8_t>& tables, const uint8_t* data, int64_t size, const TTIFFJpegShape& shape)
        : fDecoder(tables) {
        fDecoder.Begin(data, size, shape);
    }
    bool Row(uint8_t* dst) { return fDecoder.Rows(&dst, 1); }
    TIEFailure Failure() const { return fDecoder.Failure(); }
    bool Short() const { return fDecoder.Short(); }

private:
    TTIFFJpegDecoder fDecoder;
};

} // namespace corvane
