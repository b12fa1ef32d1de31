// One input through a described format's reader: the load (with its mask) and parameters only,
// under the fuzz limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzzlimits.h"
#include "image/ieformatdesc.h"

namespace corvane::fuzz {

inline void RunDescribedReader(const TIEFormatDescriptor& format, const uint8_t* data, size_t size) {
    for (const bool preview : {false, true}) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIEBitmap bitmap;
        ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        std::unique_ptr<TIEMask> mask;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        try {
            format.Read(TIEReadCall{stream, bitmap, params, progress, mask, preview, int64_t(size), nullptr});
        } catch (const EIEOutOfMemory&) {
        }
    }
}

} // namespace corvane::fuzz
