// The JPEG library's error manager and stream source over a TStream, and the one guarded entry
// into the library that its error exit jumps back to.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include <jpeglib.h>

#include "image/ietypes.h"
#include "platform/streams.h"

namespace corvane {

// Raised on our side of the library's error exit (never through the library's frames) and
// caught by the reader; no message ever reaches the user.
class EIEJpegException : public std::runtime_error {
public:
    EIEJpegException() : std::runtime_error("Jpeg corrupted file") {}
};

// The library's error manager with the fields only our handlers use.
struct TJpegErrorMgr {
    jpeg_error_mgr pub;
    int32_t WarningTot;
    // The caller's abort flag; cleared before finishing, whose errors do not count.
    bool* AbortFlag;
    std::jmp_buf Jump;
};

// The most bytes a block of the stream is read in, and the least its buffer holds.
constexpr size_t kJpegSourceBufferSize = 65536;
constexpr size_t kJpegSourceBufferMin = 512;

// The library's source manager reading a TStream in blocks.
struct TJpegSourceMgr {
    jpeg_source_mgr pub;
    TStream* Stream;
    bool StartOfFile;
    // The stream is exhausted: the buffer holds the synthetic end-of-image marker.
    bool AtEnd;
    bool* AbortFlag;
    // The caller's flag for a file that ended before the data the library asked for; may be null.
    bool* Truncated;
    // Bytes the stream has given so far (the synthetic end-of-image marker not counted).
    int64_t BytesRead;
    // An exception the stream raised: kept here while the library is left by its error exit,
    // raised again once the decoder is destroyed.
    std::exception_ptr StreamError;
    // The caller's block buffer.
    JOCTET* Buffer;
    size_t BufferSize;
};

// Installs the handlers; warning counter 0, the caller's flags as given. The source reads into
// the caller's buffer of size bytes (at least two: the end-of-image marker put in at the end).
void JpegInitErrorMgr(TJpegErrorMgr& err, bool* abortFlag);
void JpegInitSourceMgr(TJpegSourceMgr& src, TStream& stream, JOCTET* buffer, size_t size, bool* abortFlag,
                       bool* truncated);

// The block buffer for a stream with bytesLeft bytes to go: no more than they fill, so that a
// small file's bytes sit among the library's own allocations instead of before 64 KB of unused
// heap; at least kJpegSourceBufferMin, at most kJpegSourceBufferSize.
size_t JpegSourceBufferSize(int64_t bytesLeft);

// Bytes of the stream the library has taken from the source so far.
int64_t JpegBytesConsumed(const TJpegSourceMgr& src);

// Entropy-coded bytes from the library's read position (at the start of a scan's data) up to
// the end-of-image marker or the end of the stream, counting no further than enough. Marker
// segments between scans, fill bytes and restart markers count nothing; bytes after the end of
// the image are never looked at. The stream is left where it was; a stream failure is kept in
// StreamError and ends the count.
int64_t JpegCountEntropyBytes(TJpegSourceMgr& src, int64_t enough);

// Makes the library stop with an error once a file has sent more scans than any encoder writes,
// or scans that together visit more blocks than the data read so far pays for. Each scan costs a
// pass over its components' blocks, and a scan of end-of-band runs (or of no data at all) costs
// next to no bytes; so the passes get a free allowance, which the ten to twenty scans of a real
// progressive photograph of 100 megapixels stay within, plus a few passes per byte read, and
// never more than the absolute bound. A file under 1 MB thus buys at most about 70 million
// block passes, well under a second.
constexpr int kJpegMaxScans = 1000;
constexpr int64_t kJpegFreeBlockVisits = int64_t(1) << 25;
constexpr int64_t kJpegBlockVisitsPerByte = 32;
constexpr int64_t kJpegMaxBlockVisits = int64_t(1) << 29;
struct TJpegProgressMgr {
    jpeg_progress_mgr pub;
    // The source whose bytes pay for the passes; none gives the free allowance only.
    const TJpegSourceMgr* Source;
    int Scan;
    int64_t BlockVisits;
    // Where the input phase reports to: the scans of a progressive file are all read before the
    // first row comes out, so the bytes taken of InputBytes are its progress there, and the abort
    // flag is heard between them. None reports nothing.
    TProgressRec* Progress;
    int64_t InputBytes;
};
void JpegInitProgressMgr(TJpegProgressMgr& monitor, const TJpegSourceMgr* source);
// The block passes the data read so far allows.
int64_t JpegBlockVisitBudget(const TJpegProgressMgr& monitor);

// Runs one call into the library with the error manager's jump target set. When the library
// takes its error exit, the jump lands here and EIEJpegException is raised from this frame.
// The call must keep no object with a destructor alive (a captureless lambda calling the
// library is the intended use).
using TJpegCall = void (*)(j_decompress_ptr cinfo, void* arg);
void JpegCall(j_decompress_ptr cinfo, TJpegCall call, void* arg = nullptr);

} // namespace corvane
