// The shape every reader's fuzz target shares: a fresh stream over the input, a target image
// under the fuzz limits, a record, a mask and a progress record with its abort flag, per pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzzlimits.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane::fuzz {

struct TFuzzCall {
    TFuzzCall(const uint8_t* data, size_t size) : Stream(data, static_cast<int64_t>(size)) {
        ApplyFuzzLimits(Bitmap);
        Progress.AbortFlag = &Aborting;
    }
    TFuzzCall(const TFuzzCall&) = delete;
    TFuzzCall& operator=(const TFuzzCall&) = delete;

    // A mask the reader made matches the picture it made.
    bool MaskFits() const {
        return !Mask || Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0 ||
            (Mask->GetWidth() == Bitmap.GetWidth() && Mask->GetHeight() == Bitmap.GetHeight());
    }

    TBorrowedMemoryStream Stream;
    TIEBitmap Bitmap;
    TIOParamsVals Params;
    std::unique_ptr<TIEMask> Mask;
    bool Aborting = false;
    TProgressRec Progress;
};

// Calls read(call, pass) for each pass over a fresh call. An image above the cap is the
// platform's failure, which a reader passes to its caller: it ends that pass and nothing else.
template <class F>
void ReadPasses(const uint8_t* data, size_t size, int passes, F&& read) {
    for (int pass = 0; pass < passes; ++pass) {
        TFuzzCall call(data, size);
        try {
            read(call, pass);
        } catch (const EIEOutOfMemory&) {}
    }
}

// A content test reads from the stream's start and puts it back.
template <class F>
void CheckContentTest(const uint8_t* data, size_t size, F&& test) {
    TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
    test(stream);
    if (stream.GetPosition() != 0) std::abort();
}

} // namespace corvane::fuzz
