// The HEIF and AVIF reader over arbitrary bytes: the load and parameters only.
#include "formats/heif/heiffilt.h"
#include "fuzzdescribed.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunDescribedReader(kHEIFFormat, data, size);
    return 0;
}
