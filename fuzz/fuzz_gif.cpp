// ReadGifStream over arbitrary bytes: the first frame and the second, with pixels and mask and
// parameters only. The fuzz limits make the refusal paths part of the run.
#include <cstddef>
#include <cstdint>

#include "formats/gif/giffilter.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadPasses(data, size, 3, [&](TFuzzCall& c, int pass) {
        const bool preview = pass == 2;
        c.Params.GIF_ImageIndex = pass == 1 ? 1 : 0;
        int numi = 0;
        ReadGifStream(c.Stream, c.Bitmap, numi, c.Params, c.Progress, preview, c.Mask, preview);
        if (!preview && !c.Aborting && !c.MaskFits()) __builtin_trap();
    });
    return 0;
}
