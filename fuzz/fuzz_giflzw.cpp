// GIFLZWDecompress over arbitrary code streams. The first three bytes choose the frame's width,
// height and interlace flag; the rest is the stream from the minimum-code-size byte on. Checks
// the contract: an error puts the stream back where it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/gif/giflzw.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int width = data[0] % 64 + (data[2] & 0x80 ? 0 : 1);
    const int height = data[1] % 64 + 1;
    const bool interlaced = data[2] & 1;
    std::vector<uint8_t> out(size_t(width) * size_t(height));
    TBorrowedMemoryStream stream(data + 3, static_cast<int64_t>(size - 3));
    const bool ok = GIFLZWDecompress(stream, height, width, interlaced, out.data());
    if (!ok && stream.GetPosition() != 0) __builtin_trap();
    return 0;
}
