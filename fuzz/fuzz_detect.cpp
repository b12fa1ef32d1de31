// FindStreamFormat over arbitrary bytes, from the start and from a later position, then the
// stream load that dispatches on its result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "fuzzlimits.h"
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
    stream.SetPosition(0);
    TImageIO io;
    fuzz::ApplyFuzzLimits(*io.GetIEBitmap());
    try {
        io.LoadFromStream(stream);
    } catch (const std::exception&) {
        // The platform's own failures (memory that cannot be had) pass through the load.
    }
    return 0;
}
