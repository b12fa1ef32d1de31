// TryPXM and PXMReadStream over arbitrary bytes: full decoding and parameters only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzzlimits.h"
#include "formats/pnm/iepxm.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int pass = 0; pass < 2; ++pass) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TryPXM(stream);
        if (stream.GetPosition() != 0) std::abort();
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        try {
            PXMReadStream(stream, bitmap, params, progress, pass == 1);
        } catch (const EIEOutOfMemory&) {
            // An image beyond the cap: the platform's failure, raised to the window.
        }
    }
    return 0;
}
