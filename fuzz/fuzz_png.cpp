// ReadPNGStream over arbitrary bytes: the load (mask from alpha), the composed read without a
// mask, and parameters only. A small image cap makes the refusal paths part of the run.
#include <cstddef>
#include <cstdint>

#include "formats/pngfilt.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gIEMaxImageBytes = int64_t(16) << 20;
    for (int pass = 0; pass < 3; ++pass) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        if (pass == 0 && !IsPNGStream(stream)) return 0;
        TIEBitmap bitmap;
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
