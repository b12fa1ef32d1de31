// CCITT bilevel decoders of TIFF: modified Huffman (compression 2), Group 3 one- and
// two-dimensional (compression 3) and Group 4 (compression 4), after ITU-T T.4 and T.6.
// Decoded rows are packed 8 pixels a byte, most significant bit first, 1 white, 0 black.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

// The changing elements of the previous row, the reference of two-dimensional coding. A new
// reference is an all-white row.
class TCCITTRef {
public:
    void Reset(int width);
    int Width() const { return fWidth; }
    // Positions where the colour changes, white first, followed by three copies of the width.
    std::vector<int32_t> Changes;

private:
    int fWidth = 0;
};

// The decoder of one strip or tile: its data (first bit in the most significant bit of each
// byte), the row width and the reference row, kept from row to row.
class TCCITTStrip {
public:
    TCCITTStrip(const uint8_t* data, int64_t size, int width);
    ~TCCITTStrip();
    // Modified Huffman: the row starts at a byte; returns the byte position after it.
    int64_t HuffmanRow(uint8_t* row, int64_t bytePos);
    // One-dimensional coding from bitPos; returns the bit position after the row.
    int64_t Row1D(uint8_t* row, int64_t bitPos);
    // Two-dimensional coding (with the tag bit after an end of line that opens the row).
    int64_t Row2D(uint8_t* row, int64_t bitPos, bool byteAligned);

private:
    class TImpl;
    std::unique_ptr<TImpl> fImpl;
};

// One modified Huffman row starting at data[0]; returns the bytes used (a partly used byte
// counts as a whole one). size bounds every read.
int64_t CCITTHuffmanGetLine(uint8_t* row, const uint8_t* data, int64_t size, int width, int fillOrder);
// One one-dimensionally coded row from bitPos; returns the bit position after it.
int64_t _CCITTHuffmanGetLine(uint8_t* row, const uint8_t* data, int64_t size, int width, int64_t bitPos, int fillOrder);
// One two-dimensionally coded row (Group 3 2-D and Group 4) from bitPos; an end-of-line code at
// the start of the row is followed by the tag bit choosing one- or two-dimensional coding. ref
// becomes this row. Returns the bit position after the row.
int64_t CCITT3_2D_GetLine(uint8_t* row, const uint8_t* data, int64_t size, int width, TCCITTRef& ref, int64_t bitPos,
                          int fillOrder, bool byteAligned);

// True when the code tables built at start-up are prefix-free as the recommendations define
// them (a mistyped code shows here).
bool CCITTTablesValid();

} // namespace corvane
