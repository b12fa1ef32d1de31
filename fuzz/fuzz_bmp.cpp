// BMPReadStream over arbitrary bytes: full decoding and parameters only, with the data length
// known and unknown.
#include <cstddef>
#include <cstdint>

#include "formats/bmp/bmpfilt.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadPasses(data, size, 3, [&](TFuzzCall& c, int pass) {
        const int64_t length = pass == 0 ? static_cast<int64_t>(size) : 0;
        BMPReadStream(c.Stream, c.Bitmap, length, c.Params, c.Progress, pass == 2);
    });
    return 0;
}
