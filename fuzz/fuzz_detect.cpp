// FindStreamFormat over arbitrary bytes, from the start and from a later position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imageio/imageio.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
    FindStreamFormat(stream);
    if (stream.GetPosition() != 0) std::abort();
    if (size > 3) {
        stream.SetPosition(3);
        FindStreamFormat(stream);
        if (stream.GetPosition() != 3) std::abort();
    }
    return 0;
}
