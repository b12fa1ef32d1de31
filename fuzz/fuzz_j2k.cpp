// The JPEG 2000 signature tests and J2KReadStream over arbitrary bytes: full decoding and
// parameters only.
#include <cstddef>
#include <cstdint>

#include "formats/jpeg2000/iej2000.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckContentTest(data, size, [](TStream& s) { J2KTryStreamJP2(s); });
    CheckContentTest(data, size, [](TStream& s) { J2KTryStreamJ2K(s); });
    ReadPasses(data, size, 2,
               [&](TFuzzCall& c, int pass) { J2KReadStream(c.Stream, c.Bitmap, c.Params, c.Progress, pass == 1); });
    return 0;
}
