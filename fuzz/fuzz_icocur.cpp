// ICOReadStream and CURReadStream over arbitrary bytes: the first and the second image, full
// decoding with and without a mask, and parameters only.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "fuzzlimits.h"
#include "formats/icocur/ieicocur.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int pass = 0; pass < 6; ++pass) {
        const bool cursor = pass & 1;
        const bool preview = pass == 4;
        const bool noMask = pass == 5;
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        if (cursor) CURTryStream(stream);
        else ICOTryStream(stream);
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        params.ICO_ImageIndex = params.CUR_ImageIndex = pass >= 2 ? 1 : 0;
        if (pass == 3) params.CUR_Background = CreateRGB(0, 0, 0);
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        std::unique_ptr<TIEMask> mask;
        try {
            if (cursor) CURReadStream(stream, bitmap, params, preview, progress, mask, noMask);
            else ICOReadStream(stream, bitmap, params, preview, progress, mask, noMask);
        } catch (const EIEOutOfMemory&) {
            // An image beyond the cap: the platform's failure, raised to the window.
        }
    }
    return 0;
}
