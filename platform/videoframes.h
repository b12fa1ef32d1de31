// Frames of AVI video files, decoded by FFmpeg, with the stream header values as the file states them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace corvane {

// The stream header (strh) and format (strf) values of the first video stream.
struct TVideoStreamHeader {
    uint32_t Scale = 0;       // time unit of the stream ...
    uint32_t Rate = 0;        // ... so that Rate / Scale is frames per second
    uint32_t Length = 0;      // number of frames
    uint16_t BitCount = 0;    // bits per pixel of the stored frames
    uint32_t Compression = 0; // 0 plain, 1 and 2 run-length, 3 bit fields, else a codec's code
};

// One decoded frame: top-down rows of Width * 3 bytes, blue, green, red.
struct TVideoFrame {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
};

// Why a file gave no stream or no frame.
enum class TVideoFailure : uint8_t {
    vfNone,
    vfEmpty,       // no bytes at all, or the file cannot be opened
    vfNotAvi,      // not a RIFF AVI file
    vfNoVideo,     // an AVI file without a video stream
    vfUnsupported, // no decoder for the stream here (or no FFmpeg on the system)
    vfTooLarge,    // a frame beyond the limits
    vfCorrupt,     // the data end or contradict themselves before a frame is had
};

// Limits of one open file: a hostile file can cost no more than these.
struct TVideoLimits {
    int64_t MaxPixels = int64_t(1) << 28; // of a frame
    int64_t MaxPackets = 100000;          // read while looking for one frame
    int64_t MaxMilliseconds = 5000;       // spent in the library for one open or one frame
};

class TVideoFrameSource {
public:
    ~TVideoFrameSource();
    TVideoFrameSource(const TVideoFrameSource&) = delete;
    TVideoFrameSource& operator=(const TVideoFrameSource&) = delete;

    // Opens the first video stream of the AVI file in stream (read from its start). Null when
    // the bytes are not an AVI file, hold no video stream, or no decoder reads the stream; why
    // then says which.
    static std::unique_ptr<TVideoFrameSource> Open(std::unique_ptr<TStream> stream,
                                                   const TVideoLimits& limits = TVideoLimits(),
                                                   TVideoFailure* why = nullptr);
    static std::unique_ptr<TVideoFrameSource> OpenFile(const std::string& fileName,
                                                       const TVideoLimits& limits = TVideoLimits(),
                                                       TVideoFailure* why = nullptr);

    const TVideoStreamHeader& Header() const { return fHeader; }
    // Decodes frame index (from 0). False when it cannot be had; out is then unchanged and
    // LastFailure says why.
    bool DecodeFrame(int64_t index, TVideoFrame& out);
    TVideoFailure LastFailure() const { return fLastFailure; }

private:
    struct TImpl;
    TVideoFrameSource();
    std::unique_ptr<TImpl> fImpl;
    TVideoStreamHeader fHeader;
    TVideoFailure fLastFailure = TVideoFailure::vfNone;
};

// Reads the stream header of the first video stream from the RIFF header list of an AVI file;
// false when the bytes are not an AVI file or hold no video stream (why says which, when given).
// The stream is left anywhere.
bool ReadVideoStreamHeader(TStream& stream, TVideoStreamHeader& header, TVideoFailure* why = nullptr);

} // namespace corvane
