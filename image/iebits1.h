// Pixels of 1-bit rows: the leftmost pixel is the most significant bit of the first byte.
#pragma once

#include <cstdint>

namespace corvane {

inline bool IEGetBit1(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

inline void IESetBit1(uint8_t* row, int64_t x, bool v) {
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (v)
        row[x >> 3] |= bit;
    else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
}

} // namespace corvane
