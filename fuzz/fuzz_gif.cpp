// ReadGifStream over arbitrary bytes: the first frame and the second, with pixels and mask and
// parameters only. The fuzz limits make the refusal paths part of the run.
#include <cstddef>
#include <cstdint>

#include "formats/gif/giffilter.h"
#include "fuzzlimits.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int pass = 0; pass < 3; ++pass) {
        const bool preview = pass == 2;
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        TIOParamsVals params;
        params.GIF_ImageIndex = pass == 1 ? 1 : 0;
        std::unique_ptr<TIEMask> mask;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        int numi = 0;
        try {
            ReadGifStream(stream, bitmap, numi, params, progress, preview, mask, preview);
        } catch (const EIEOutOfMemory&) {
        }
        if (mask && !preview && !aborting && bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0 &&
            (mask->GetWidth() != bitmap.GetWidth() || mask->GetHeight() != bitmap.GetHeight()))
            __builtin_trap();
    }
    return 0;
}
