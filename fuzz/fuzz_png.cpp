// ReadPNGStream over arbitrary bytes: the load (mask from alpha), the composed read without a
// mask, and parameters only. The fuzz limits make the refusal paths part of the run.
#include <cstddef>
#include <cstdint>

#include "formats/png/pngfilt.h"
#include "fuzzharness.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBorrowedMemoryStream probe(data, static_cast<int64_t>(size));
    if (!IsPNGStream(probe)) return 0;
    ReadPasses(data, size, 3, [&](TFuzzCall& c, int pass) {
        c.Params.PNG_Background = CreateRGB(10, 200, 30);
        ReadPNGStream(c.Stream, c.Bitmap, c.Params, c.Progress, pass == 2, c.Mask, pass != 0);
    });
    return 0;
}
