/*
 * Runs zlib's inflate through a 16 KiB buffer and tests the cap before each piece is kept, so out
 * does not grow past cap. Only reaching the end of the stream counts as success; any other result
 * leaves out empty.
 */
#include "image/ieinflate.h"

#include <algorithm>
#include <climits>
#include <new>

#include "platform/libz.h"

namespace corvane {

TIEInflateResult IEInflateCapped(const uint8_t* data, size_t size, int64_t cap, std::string& out) {
    out.clear();
    const TZlib* zlib = IEZlib();
    if (!zlib) return TIEInflateResult::NoLibrary;
    z_stream z{};
    if (IEInflateInit(*zlib, z) != Z_OK) throw std::bad_alloc();
    // Releases zlib's state on every way out, including an exception from append.
    struct TEnd {
        const TZlib& Zlib;
        z_stream& Z;
        ~TEnd() { Zlib.inflateEnd(&Z); }
    } end{*zlib, z};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
    TIEInflateResult result = TIEInflateResult::Broken;
    unsigned char buffer[16384];
    for (;;) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        const int rc = zlib->inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buffer - z.avail_out;
        // With a cap of 20000, a first full buffer of 16384 bytes is kept; a second would make
        // 32768 and ends the run.
        if (int64_t(out.size() + got) > cap) {
            result = TIEInflateResult::TooLarge;
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer), got);
        if (rc == Z_STREAM_END) {
            result = TIEInflateResult::Ok;
            break;
        }
        // No progress possible: the data ended early or is no deflate stream.
        if (rc != Z_OK || (got == 0 && z.avail_in == 0)) break;
    }
    if (result != TIEInflateResult::Ok) out.clear();
    return result;
}

} // namespace corvane
