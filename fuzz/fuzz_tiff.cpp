// TIFFReadStream over arbitrary bytes: every page index the chain may hold, full decoding and
// parameters only, with a small image cap so refusals are exercised too.
#include <cstddef>
#include <cstdint>

#include "formats/tiff/tiffilt.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gIEMaxImageBytes = int64_t(1) << 20;
    for (int pass = 0; pass < 3; ++pass) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.TIFF_ImageIndex = pass == 2 ? 1 : 0;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        std::unique_ptr<TIEMask> mask;
        int pages = 0;
        try {
            TIFFReadStream(&bitmap, stream, pages, &params, progress, pass == 1, mask, true, false);
        } catch (const EIEOutOfMemory&) {
            // A page beyond the cap: the platform's refusal, as the window reports it.
        }
    }
    return 0;
}
