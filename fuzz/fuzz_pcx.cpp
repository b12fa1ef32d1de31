// ReadPcxStream over arbitrary bytes: full decoding with the stream's length and a shorter one,
// and parameters only.
#include <cstddef>
#include <cstdint>

#include "formats/pcx/pcxfilter.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadPasses(data, size, 3, [&](TFuzzCall& c, int pass) {
        const int64_t length = pass == 1 ? static_cast<int64_t>(size / 2) : static_cast<int64_t>(size);
        ReadPcxStream(c.Stream, c.Bitmap, c.Params, length, c.Progress, pass == 2);
    });
    return 0;
}
