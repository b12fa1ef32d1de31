// Arbitrary bytes through the JPEG reader: the parameters-only read, then a full decode. Frames of
// any size are let through: the data checks, the image cap and the file-mapped store all get
// their share.
#include <cstddef>
#include <cstdint>

#include "formats/jpeg/jpegfilt.h"
#include "fuzzlimits.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    for (bool preview : {true, false}) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIOParamsVals params;
        TIEBitmap bitmap;
        fuzz::ApplyFuzzLimits(bitmap);
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        // The input's length picks the scale and the DCT method, so every setting gets its share.
        params.JPEG_Scale = static_cast<TIOJPEGScale>(size % 5);
        params.JPEG_DCTMethod = static_cast<TIOJPEGDctMethod>((size / 5) % 3);
        params.Width = 100;
        params.Height = 100;
        try {
            ReadJPegStream(stream, bitmap, params, progress, preview);
        } catch (const EIEOutOfMemory&) {
            // An image above the cap: the platform's failure, raised after the cleanup.
            if (!aborting) __builtin_trap();
        }
    }
    return 0;
}
