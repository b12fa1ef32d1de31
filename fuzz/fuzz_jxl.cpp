// The JPEG XL reader over arbitrary bytes: the load and parameters only.
#include "formats/jxl/jxlfilt.h"
#include "fuzzdescribed.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunDescribedReader(kJXLFormat, data, size);
    return 0;
}
