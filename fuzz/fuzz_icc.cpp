// ICC profiles: a profile's bytes through Little CMS, an iCCP stream through the capped inflate,
// and the bytes cut into APP2 chunks through the JPEG chunk join.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ieicc.h"
#include "image/ieinflate.h"
#include "image/ielists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const TIEICCInfo info = IEReadICCProfile(bytes);
    if (info.Size != int64_t(size)) __builtin_trap();

    std::string inflated;
    if (IEInflateCapped(data, size, int64_t(1) << 20, inflated) == TIEInflateResult::Ok)
        IEReadICCProfile(inflated);
    else if (!inflated.empty())
        __builtin_trap();

    // Chunks of at most 255 bytes, each with the identifier, sequence and count bytes taken from
    // the input, so order, gaps, repeats and counts all vary.
    TIEMarkerList markers;
    for (size_t at = 0; at + 2 <= size;) {
        const size_t n = std::min<size_t>(data[at] % 64, size - at - 2);
        std::string m("ICC_PROFILE", 12);
        m += char(data[at + 1] % 8);
        m += char(data[at] >> 6);
        m.append(reinterpret_cast<const char*>(data) + at + 2, n);
        markers.AddMarker(0xE2, m.data(), uint16_t(m.size()));
        at += 2 + n;
    }
    std::string profile, note;
    IEJoinJpegICCChunks(markers, profile, note);
    if (!profile.empty() && !note.empty()) __builtin_trap();
    if (profile.size() > size) __builtin_trap();
    IEReadICCProfile(profile);
    return 0;
}
