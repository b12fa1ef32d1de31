// The JPEG 2000 signature tests and J2KReadStream over arbitrary bytes: full decoding and
// parameters only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/jpeg2000/iej2000.h"
#include "fuzzlimits.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int pass = 0; pass < 2; ++pass) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        J2KTryStreamJP2(stream);
        J2KTryStreamJ2K(stream);
        if (stream.GetPosition() != 0) std::abort();
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        try {
            J2KReadStream(stream, bitmap, params, progress, pass == 1);
        } catch (const EIEOutOfMemory&) {
            // An image past the cap is the platform's failure, raised on purpose.
        }
    }
    return 0;
}
