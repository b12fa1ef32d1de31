// TryPXM and PXMReadStream over arbitrary bytes: full decoding and parameters only.
#include <cstddef>
#include <cstdint>

#include "formats/pnm/iepxm.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckContentTest(data, size, [](TStream& s) { TryPXM(s); });
    ReadPasses(data, size, 2,
               [&](TFuzzCall& c, int pass) { PXMReadStream(c.Stream, c.Bitmap, c.Params, c.Progress, pass == 1); });
    return 0;
}
