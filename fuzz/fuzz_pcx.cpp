// ReadPcxStream over arbitrary bytes: full decoding with the stream's length and a shorter one,
// and parameters only.
#include <cstddef>
#include <cstdint>

#include "formats/pcx/pcxfilter.h"
#include "fuzzlimits.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int pass = 0; pass < 3; ++pass) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        const int64_t length = pass == 1 ? static_cast<int64_t>(size / 2) : static_cast<int64_t>(size);
        try {
            ReadPcxStream(stream, bitmap, params, length, progress, pass == 2);
        } catch (const EIEOutOfMemory&) {
            // An image past the cap is the platform's failure, raised on purpose.
        }
    }
    return 0;
}
