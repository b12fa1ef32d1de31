// Frames of AVI video files, as the I/O component's video routines see them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/ieutils.h"
#include "platform/streams.h"

namespace corvane {

// What the component keeps of the open video stream.
struct TIEAVIStreamInfo {
    uint32_t dwScale = 0;  // time unit of the stream ...
    uint32_t dwRate = 0;   // ... so that dwRate / dwScale is frames per second
    uint32_t dwLength = 0; // number of frames
};

// The first video stream of an open AVI file.
class TIEAVIFile {
public:
    virtual ~TIEAVIFile() = default;
    virtual const TIEAVIStreamInfo& GetInfo() const = 0;
    // Decodes frame (from 0) into bitmap: ie1g for 1-bit frames, ie24RGB otherwise. Returns the
    // frame's bits per pixel, or 0 when it cannot be decoded (bitmap then unchanged).
    virtual int GetFrame(int frame, TIEBitmap& bitmap) = 0;
    // Why the last GetFrame gave no frame.
    virtual TIEFailure GetFailure() const = 0;
};

// Opens the first video stream of the file; null when the file cannot be opened, holds no video
// stream, or its stream cannot deliver frames, and why then tells which.
std::unique_ptr<TIEAVIFile> IEAVIOpenFile(const std::string& fileName, TIEFailure* why = nullptr);
// The same over the bytes of a stream, which the file keeps.
std::unique_ptr<TIEAVIFile> IEAVIOpenStream(std::unique_ptr<TStream> stream, TIEFailure* why = nullptr);

} // namespace corvane
