// TryTGA and ReadTGAStream over arbitrary bytes: full decoding with and without the mask, and
// parameters only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/tga/ietgafil.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckContentTest(data, size, [](TStream& s) { TryTGA(s); });
    ReadPasses(data, size, 3, [&](TFuzzCall& c, int pass) {
        ReadTGAStream(c.Stream, c.Bitmap, c.Params, c.Progress, pass == 2, c.Mask, pass != 0);
        if (!c.MaskFits()) std::abort();
    });
    return 0;
}
