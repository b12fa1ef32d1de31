// Reduces true-colour pixels to a palette of at most 256 colours (conversion to ie8p).
#pragma once

#include <cstdint>
#include <vector>

#include "image/ietypes.h"

namespace corvane {

class TIEColorQuantizer {
public:
    TIEColorQuantizer();
    // Counts the pixels of one row (blue, green, red triplets).
    void AddPixels(const TRGB* pixels, int count);
    // The palette for everything added: the colours themselves when there are no more than
    // maxColors of them, else a median cut.
    const std::vector<TRGB>& BuildPalette(int maxColors);
    // Index of the palette colour closest to c (squared RGB distance); after BuildPalette.
    uint8_t Nearest(TRGB c);

private:
    void MedianCut(int maxColors);

    static constexpr int kMaxExact = 256;
    static constexpr uint32_t kExactSlots = 1024;
    static constexpr uint32_t kCacheSlots = 65536;

    std::vector<uint32_t> fExact;  // open-addressed colour set, colour + 1 (0 = free)
    std::vector<TRGB> fExactOrder; // the distinct colours in order of appearance
    int fDistinct = 0;
    std::vector<uint64_t> fCount, fSumR, fSumG, fSumB; // 5-bit-per-channel histogram
    std::vector<TRGB> fPalette;
    std::vector<uint8_t> fByGreen;
    std::vector<uint32_t> fCacheKey = std::vector<uint32_t>(kCacheSlots, 0);
    std::vector<uint8_t> fCacheIndex = std::vector<uint8_t>(kCacheSlots, 0);
};

} // namespace corvane
