// ReadPNGStream over arbitrary bytes: the load (mask from alpha), the composed read without a
// mask, and parameters only. The fuzz limits make the refusal paths part of the run.
#include <cstddef>
#include <cstdint>

#include "formats/png/pngfilt.h"
#include "fuzzlimits.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int pass = 0; pass < 3; ++pass) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        if (pass == 0 && !IsPNGStream(stream)) return 0;
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        params.PNG_Background = CreateRGB(10, 200, 30);
        std::unique_ptr<TIEMask> mask;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        try {
            ReadPNGStream(stream, bitmap, params, progress, pass == 2, mask, pass != 0);
        } catch (const EIEOutOfMemory&) {
        }
    }
    return 0;
}
