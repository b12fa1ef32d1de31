// Arbitrary bytes through the JPEG reader: the parameters-only read, then a full decode. Frames of
// any size are let through: the data checks, the image cap and the file-mapped store all get
// their share.
#include <cstddef>
#include <cstdint>

#include "formats/jpeg/jpegfilt.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadPasses(data, size, 2, [&](TFuzzCall& c, int pass) {
        // The input's length picks the scale and the DCT method, so every setting gets its share.
        c.Params.JPEG_Scale = static_cast<TIOJPEGScale>(size % 5);
        c.Params.JPEG_DCTMethod = static_cast<TIOJPEGDctMethod>((size / 5) % 3);
        c.Params.Width = 100;
        c.Params.Height = 100;
        try {
            ReadJPegStream(c.Stream, c.Bitmap, c.Params, c.Progress, pass == 0);
        } catch (const EIEOutOfMemory&) {
            // An image above the cap: the platform's failure, raised after the cleanup.
            if (!c.Aborting) __builtin_trap();
        }
    });
    return 0;
}
