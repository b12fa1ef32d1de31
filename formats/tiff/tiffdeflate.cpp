// Deflate strips and tiles (compression 8 and 32946) through zlib.
#include <algorithm>
#include <climits>

#include "formats/tiff/tiffstrips.h"
#include "platform/libz.h"

namespace corvane {

bool TIFFInflateChunk(const uint8_t* data, int64_t size, uint8_t* out, int64_t want, int64_t& made) {
    made = 0;
    const TZlib* zlib = IEZlib();
    if (!zlib) return false;
    z_stream z{};
    if (IEInflateInit(*zlib, z) != Z_OK) return false;
    bool ok = true;
    int64_t in = 0;
    // zlib counts in 32 bits: long chunks are fed and drained a piece at a time.
    constexpr int64_t kPiece = int64_t(1) << 30;
    while (made < want) {
        if (z.avail_in == 0 && in < size) {
            const int64_t n = std::min(size - in, kPiece);
            z.next_in = const_cast<Bytef*>(data + in);
            z.avail_in = static_cast<uInt>(n);
            in += n;
        }
        const int64_t room = std::min(want - made, kPiece);
        z.next_out = out + made;
        z.avail_out = static_cast<uInt>(room);
        // With all the input and all the room given at once, zlib inflates straight into out and
        // keeps no copy of the output in a window of its own.
        const bool last = in >= size && made + room >= want;
        const int r = zlib->inflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        made += room - int64_t(z.avail_out);
        if (r == Z_STREAM_END) break;
        if (r == Z_BUF_ERROR && z.avail_in == 0 && in >= size) break; // the data end early
        if (r != Z_OK && r != Z_BUF_ERROR) {
            ok = false;
            break;
        }
    }
    zlib->inflateEnd(&z);
    return ok;
}

} // namespace corvane
