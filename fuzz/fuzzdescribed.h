// One input through a described format's reader: the load (with its mask) and parameters only,
// and for a format of several pictures the load of the second, under the fuzz limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzzlimits.h"
#include "image/ieformatdesc.h"

namespace corvane::fuzz {

inline void RunDescribedReader(const TIEFormatDescriptor& format, const uint8_t* data, size_t size) {
    struct TPass {
        bool Preview;
        int Page;
    };
    const TPass passes[] = {{false, 0}, {true, 0}, {false, 1}};
    for (const TPass& pass : passes) {
        if (pass.Page > 0 && !format.PageIndex) continue;
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIEBitmap bitmap;
        ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        if (format.PageIndex) params.*format.PageIndex = pass.Page;
        std::unique_ptr<TIEMask> mask;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        try {
            format.Read(TIEReadCall{stream, bitmap, params, progress, mask, pass.Preview, int64_t(size), nullptr});
        } catch (const EIEOutOfMemory&) {}
    }
}

} // namespace corvane::fuzz
