// The WebP reader over arbitrary bytes: the load and parameters only.
#include "formats/webp/webpfilt.h"
#include "fuzzdescribed.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunDescribedReader(kWebPFormat, data, size);
    return 0;
}
