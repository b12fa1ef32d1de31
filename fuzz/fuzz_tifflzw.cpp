// The TIFF LZW decoder over arbitrary bytes: the first byte picks the row length, the rest is
// the strip; rows are pulled until the decoder fails or a bound of rows is reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/tiff/tiflzw.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int rowLen = 1 + data[0] * 7;
    TTIFFLZWState* state = nullptr;
    std::vector<uint8_t> sink(static_cast<size_t>(rowLen));
    for (int row = 0; row < 4096; ++row) {
        const uint8_t* r = TIFFLZWDecompress(data + 1, static_cast<int64_t>(size - 1), rowLen, &state);
        if (!r) break;
        std::memcpy(sink.data(), r, sink.size());
    }
    TIFFLZWDecompress(nullptr, 0, 0, &state);
    return 0;
}
