// The video layer over arbitrary bytes held in memory: the header walk, the demuxer and the
// decoder of the first video stream, the first frame and one found by seeking.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/videoframes.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TVideoLimits limits;
    limits.MaxPixels = 1 << 22;
    limits.MaxPackets = 2000;
    // The open and the two frames together within the fuzzing budget of a second an input.
    limits.MaxMilliseconds = 250;
    auto source = TVideoFrameSource::Open(std::make_unique<TBorrowedMemoryStream>(data, int64_t(size)), limits);
    if (!source) return 0;
    TVideoFrame frame;
    source->DecodeFrame(0, frame);
    if (source->Header().Length > 2) source->DecodeFrame(2, frame);
    return 0;
}
