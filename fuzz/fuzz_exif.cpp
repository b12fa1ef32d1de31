// The EXIF parser over whole APP1 payloads: the input as it is, and behind the EXIF identifier.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/exif/ieexif.h"
#include "image/iebitmap.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Thumbnails claiming huge sizes are refused rather than allocated.
    gIEMaxImageBytes = int64_t(64) << 20;
    if (size > (1 << 20)) return 0;
    std::vector<uint8_t> app1(6 + size);
    std::memcpy(app1.data(), "Exif\0\0", 6);
    if (size) std::memcpy(app1.data() + 6, data, size);
    TIOParamsVals a, b;
    LoadEXIFFromStandardBuffer(data, int(size), a);
    LoadEXIFFromStandardBuffer(app1.data(), int(app1.size()), b);
    return 0;
}
