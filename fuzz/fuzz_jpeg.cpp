// Arbitrary bytes through the JPEG reader: the parameters-only read, then a full decode.
#include <cstddef>
#include <cstdint>

#include "formats/jpeg/jpegfilt.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace {

// Frames above this decode correctly but slowly; leaving them out keeps the fuzzer's pace.
constexpr int64_t kMaxFuzzPixels = int64_t(4096) * 4096;

// Any frame header (SOF0 to SOF15 but DHT, JPG and DAC) anywhere in the input claiming more.
bool ClaimsHugeFrame(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xFF) continue;
        const uint8_t m = data[i + 1];
        if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
        const int64_t height = (data[i + 5] << 8) | data[i + 6];
        const int64_t width = (data[i + 7] << 8) | data[i + 8];
        if (width * height > kMaxFuzzPixels) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    if (ClaimsHugeFrame(data, size)) return 0;
    for (bool preview : {true, false}) {
        TBorrowedMemoryStream stream(data, static_cast<int64_t>(size));
        TIOParamsVals params;
        TIEBitmap bitmap;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        // The input's length picks the scale and the DCT method, so every setting gets its share.
        params.JPEG_Scale = static_cast<TIOJPEGScale>(size % 5);
        params.JPEG_DCTMethod = static_cast<TIOJPEGDctMethod>((size / 5) % 3);
        params.Width = 100;
        params.Height = 100;
        ReadJPegStream(stream, bitmap, params, progress, preview);
    }
    return 0;
}
