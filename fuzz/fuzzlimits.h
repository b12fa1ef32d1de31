// The limits every fuzz target runs under: a small image-size cap instead of skipping large
// headers, so that the readers' refusals and the out-of-memory path are reached, and a small
// threshold for the file-mapped store, so that images above it go through a temporary file.
#pragma once

#include <cstdint>

#include "image/iebitmap.h"

namespace corvane::fuzz {

constexpr int64_t kFuzzMaxImageBytes = int64_t(64) << 20;
constexpr uint32_t kFuzzFileThreshold = uint32_t(1) << 20;

// Sets the cap and gives the target image the small threshold.
inline void ApplyFuzzLimits(TIEBitmap& bitmap) {
    gIEMaxImageBytes = kFuzzMaxImageBytes;
    bitmap.SetFileThreshold(kFuzzFileThreshold);
}

} // namespace corvane::fuzz
