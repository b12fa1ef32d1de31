// ICOReadStream and CURReadStream over arbitrary bytes: the first and the second image, full
// decoding with and without a mask, and parameters only.
#include <cstddef>
#include <cstdint>

#include "formats/icocur/ieicocur.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckContentTest(data, size, [](TStream& s) { ICOTryStream(s); });
    CheckContentTest(data, size, [](TStream& s) { CURTryStream(s); });
    ReadPasses(data, size, 6, [&](TFuzzCall& c, int pass) {
        const bool cursor = pass & 1;
        const bool preview = pass == 4;
        const bool noMask = pass == 5;
        c.Params.ICO_ImageIndex = c.Params.CUR_ImageIndex = pass >= 2 ? 1 : 0;
        if (pass == 3) c.Params.CUR_Background = CreateRGB(0, 0, 0);
        if (cursor)
            CURReadStream(c.Stream, c.Bitmap, c.Params, preview, c.Progress, c.Mask, noMask);
        else
            ICOReadStream(c.Stream, c.Bitmap, c.Params, preview, c.Progress, c.Mask, noMask);
    });
    return 0;
}
