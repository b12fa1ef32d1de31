// TryTGA and ReadTGAStream over arbitrary bytes: full decoding with and without the mask, and
// parameters only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "formats/tga/ietgafil.h"
#include "fuzzlimits.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TryTGA(stream);
        if (stream.GetPosition() != 0) std::abort();
    }
    for (int pass = 0; pass < 3; ++pass) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        std::unique_ptr<TIEMask> mask;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        try {
            ReadTGAStream(stream, bitmap, params, progress, pass == 2, mask, pass != 0);
        } catch (const EIEOutOfMemory&) {
            // An image past the cap is the platform's failure, raised on purpose.
        }
        if (mask && bitmap.GetWidth() > 0 && (mask->GetWidth() != bitmap.GetWidth() || mask->GetHeight() != bitmap.GetHeight()))
            std::abort();
    }
    return 0;
}
