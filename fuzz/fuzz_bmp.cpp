// BMPReadStream over arbitrary bytes: full decoding and parameters only, with the data length
// known and unknown.
#include <cstddef>
#include <cstdint>

#include "formats/bmp/bmpfilt.h"
#include "fuzzlimits.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int pass = 0; pass < 3; ++pass) {
        const bool preview = pass == 2;
        const int64_t length = pass == 0 ? static_cast<int64_t>(size) : 0;
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        try {
            BMPReadStream(stream, bitmap, length, params, progress, preview);
        } catch (const EIEOutOfMemory&) {
            // An image above the cap: the platform's failure, passed to the caller.
        }
    }
    return 0;
}
