// The CCITT decoders over arbitrary bytes: the first two bytes pick the width, the coding and
// the fill order; rows are decoded until a bound of rows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/tiff/tifccitt.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int width = 1 + ((data[0] | ((data[1] & 0x0F) << 8)) & 0xFFF);
    const int mode = (data[1] >> 4) & 3;
    const int fillOrder = (data[1] & 0x40) ? 2 : 1;
    const bool aligned = (data[1] & 0x80) != 0;
    data += 2;
    size -= 2;
    const int64_t n = static_cast<int64_t>(size);
    std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8));
    TCCITTRef ref;
    ref.Reset(width);
    int64_t pos = 0;
    for (int r = 0; r < 512 && pos < n * 8; ++r) {
        switch (mode) {
        case 0: pos += 8 * CCITTHuffmanGetLine(row.data(), data + pos / 8, n - pos / 8, width, fillOrder); break;
        case 1: pos = _CCITTHuffmanGetLine(row.data(), data, n, width, pos, fillOrder); break;
        default: pos = CCITT3_2D_GetLine(row.data(), data, n, width, ref, pos, fillOrder, aligned); break;
        }
    }
    // The strip decoder the reader uses, over the same bytes.
    TCCITTStrip strip(data, n, width);
    int64_t bit = 0;
    for (int r = 0; r < 512 && bit < n * 8; ++r)
        bit = mode == 1 ? strip.Row1D(row.data(), bit) : strip.Row2D(row.data(), bit, aligned);
    return 0;
}
