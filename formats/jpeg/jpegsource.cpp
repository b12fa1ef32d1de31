#include "formats/jpeg/jpegsource.h"

#include <jerror.h>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace corvane {

// The handlers reach our fields from the library's record, which must come first.
static_assert(std::is_standard_layout_v<TJpegErrorMgr>);
static_assert(std::is_standard_layout_v<TJpegSourceMgr>);
static_assert(std::is_standard_layout_v<TJpegProgressMgr>);
static_assert(offsetof(TJpegErrorMgr, pub) == 0 && offsetof(TJpegSourceMgr, pub) == 0 &&
              offsetof(TJpegProgressMgr, pub) == 0);

namespace {

// An end-of-image marker: what the library reads once the stream has no more bytes.
constexpr JOCTET kJpegEOI[2] = {0xFF, JPEG_EOI};
// Message level of a warning in the library's emit_message.
constexpr int kJpegWarningLevel = -1;

TJpegErrorMgr& ErrorMgr(j_common_ptr cinfo) { return *reinterpret_cast<TJpegErrorMgr*>(cinfo->err); }
TJpegSourceMgr& SourceMgr(j_decompress_ptr cinfo) { return *reinterpret_cast<TJpegSourceMgr*>(cinfo->src); }

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    TJpegErrorMgr& err = ErrorMgr(cinfo);
    if (err.AbortFlag) *err.AbortFlag = true;
    std::longjmp(err.Jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int msgLevel) {
    TJpegErrorMgr& err = ErrorMgr(cinfo);
    if (msgLevel == kJpegWarningLevel && err.WarningTot < INT32_MAX) ++err.WarningTot;
}

void JpegOutputMessage(j_common_ptr) {}

void JpegFormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void JpegResetErrorMgr(j_common_ptr cinfo) {
    TJpegErrorMgr& err = ErrorMgr(cinfo);
    err.WarningTot = 0;
    err.pub.msg_code = 0;
}

void JpegInitSource(j_decompress_ptr cinfo) { SourceMgr(cinfo).StartOfFile = true; }

// Supplies the next block. At the end of the data it supplies an end-of-image marker instead, so
// a truncated file ends like a complete one and the library fills in the rest (with a warning);
// the caller's truncation flag tells the two apart.
boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    TJpegSourceMgr& src = SourceMgr(cinfo);
    int64_t got = 0;
    bool streamFailed = false;
    try {
        got = src.Stream->Read(src.Buffer, static_cast<int64_t>(src.BufferSize));
    } catch (...) {
        src.StreamError = std::current_exception();
        streamFailed = true;
    }
    // Outside the handler: the error exit must not jump out of a catch block.
    if (streamFailed) ERREXIT(cinfo, JERR_FILE_READ);
    src.AtEnd = got <= 0;
    if (!src.AtEnd) src.BytesRead += got;
    if (src.AtEnd) {
        if (src.StartOfFile && src.AbortFlag) *src.AbortFlag = true;
        if (src.Truncated) *src.Truncated = true;
        src.Buffer[0] = kJpegEOI[0];
        src.Buffer[1] = kJpegEOI[1];
        got = 2;
    }
    src.pub.next_input_byte = src.Buffer;
    src.pub.bytes_in_buffer = static_cast<size_t>(got);
    src.StartOfFile = false;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long numBytes) {
    if (numBytes <= 0) return;
    TJpegSourceMgr& src = SourceMgr(cinfo);
    size_t count = static_cast<size_t>(numBytes);
    while (count > src.pub.bytes_in_buffer) {
        count -= src.pub.bytes_in_buffer;
        JpegFillInputBuffer(cinfo);
        // Past the end only the synthetic marker is left: keep it for the library to find.
        if (src.AtEnd) return;
    }
    src.pub.next_input_byte += count;
    src.pub.bytes_in_buffer -= count;
}

void JpegTermSource(j_decompress_ptr) {}

// Called before every unit of input the library consumes, so it sees each scan before its data.
void JpegProgressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    TJpegProgressMgr& monitor = *reinterpret_cast<TJpegProgressMgr*>(cinfo->progress);
    if (d->input_scan_number > kJpegMaxScans) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
    if (monitor.Progress && monitor.Source && monitor.InputBytes > 0 && d->output_scanline == 0) {
        TProgressRec& progress = *monitor.Progress;
        const int64_t taken = std::min(JpegBytesConsumed(*monitor.Source), monitor.InputBytes);
        // Nothing may leave the library but its own jump.
        try {
            if (progress.ProgressEvent) progress.ProgressEvent(progress.Sender, int(taken * 100 / monitor.InputBytes));
        } catch (...) {
            progress.Abort();
        }
        if (progress.Aborted()) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    if (d->input_scan_number == monitor.Scan) return;
    monitor.Scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* comp = d->cur_comp_info[i];
        if (comp) monitor.BlockVisits += int64_t(comp->width_in_blocks) * comp->height_in_blocks;
    }
    if (monitor.BlockVisits > JpegBlockVisitBudget(monitor)) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

// Walks the bytes after a scan header as the decoder would meet them.
class TEntropyCounter {
public:
    explicit TEntropyCounter(int64_t enough) : fEnough(enough) {}
    bool Done() const { return fDone || fCount >= fEnough; }
    int64_t Count() const { return fCount; }

    // Takes bytes until the count is reached or the image ends.
    void Feed(const JOCTET* p, size_t n) {
        for (size_t i = 0; i < n && !Done(); ++i) {
            if (fSkip > 0) {
                // Inside a marker segment: jump over as much of it as this block holds.
                const size_t step = std::min<size_t>(n - i, static_cast<size_t>(fSkip));
                fSkip -= static_cast<int64_t>(step);
                i += step - 1;
                if (fSkip == 0) EndSegment();
                continue;
            }
            Step(p[i]);
        }
    }

private:
    enum class TState { Data, Between, Marker, Length1, Length2 };

    void Step(JOCTET b) {
        switch (fState) {
        case TState::Data:
            if (b == 0xFF)
                fState = TState::Marker;
            else
                ++fCount;
            break;
        case TState::Between:
            // Stray bytes between segments: the decoder skips them looking for a marker.
            if (b == 0xFF) fState = TState::Marker;
            break;
        case TState::Marker:
            if (b == 0xFF) break; // fill bytes
            if (b == 0x00) {
                // A stuffed zero stands for a data byte 0xFF.
                if (fInScan) fCount += 2;
                fState = fInScan ? TState::Data : TState::Between;
            } else if (b >= JPEG_RST0 && b <= JPEG_RST0 + 7) {
                fState = fInScan ? TState::Data : TState::Between;
            } else if (b == JPEG_EOI || b == kJpegSOI) {
                fDone = true;
            } else if (b == kJpegTEM) {
                fInScan = false;
                fState = TState::Between;
            } else {
                fMarker = b;
                fState = TState::Length1;
            }
            break;
        case TState::Length1:
            fLength = int64_t(b) << 8;
            fState = TState::Length2;
            break;
        case TState::Length2:
            fLength |= b;
            // A length below its own two bytes is an error for the decoder too.
            if (fLength < 2) fDone = true;
            fSkip = fLength - 2;
            if (fSkip == 0 && !fDone) EndSegment();
            break;
        }
    }

    void EndSegment() {
        fInScan = fMarker == kJpegSOS;
        fState = fInScan ? TState::Data : TState::Between;
    }

    static constexpr JOCTET kJpegSOI = 0xD8;
    static constexpr JOCTET kJpegSOS = 0xDA;
    static constexpr JOCTET kJpegTEM = 0x01;
    const int64_t fEnough;
    int64_t fCount = 0;
    TState fState = TState::Data;
    bool fInScan = true;
    bool fDone = false;
    JOCTET fMarker = 0;
    int64_t fLength = 0;
    int64_t fSkip = 0;
};

} // namespace

void JpegInitErrorMgr(TJpegErrorMgr& err, bool* abortFlag) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegEmitMessage;
    err.pub.output_message = JpegOutputMessage;
    err.pub.format_message = JpegFormatMessage;
    err.pub.reset_error_mgr = JpegResetErrorMgr;
    err.WarningTot = 0;
    err.AbortFlag = abortFlag;
}

size_t JpegSourceBufferSize(int64_t bytesLeft) {
    return static_cast<size_t>(std::clamp<int64_t>(bytesLeft, kJpegSourceBufferMin, kJpegSourceBufferSize));
}

void JpegInitSourceMgr(TJpegSourceMgr& src, TStream& stream, JOCTET* buffer, size_t size, bool* abortFlag,
                       bool* truncated) {
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.pub.init_source = JpegInitSource;
    src.pub.fill_input_buffer = JpegFillInputBuffer;
    src.pub.skip_input_data = JpegSkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = JpegTermSource;
    src.Stream = &stream;
    src.StartOfFile = true;
    src.AtEnd = false;
    src.AbortFlag = abortFlag;
    src.Truncated = truncated;
    src.BytesRead = 0;
    src.StreamError = nullptr;
    src.Buffer = buffer;
    src.BufferSize = size;
}

int64_t JpegBytesConsumed(const TJpegSourceMgr& src) {
    // At the end the buffer holds the synthetic marker, which was never counted.
    if (src.AtEnd) return src.BytesRead;
    return std::max<int64_t>(src.BytesRead - static_cast<int64_t>(src.pub.bytes_in_buffer), 0);
}

int64_t JpegCountEntropyBytes(TJpegSourceMgr& src, int64_t enough) {
    TEntropyCounter counter(enough);
    counter.Feed(src.pub.next_input_byte, src.pub.bytes_in_buffer);
    if (counter.Done() || src.AtEnd) return counter.Count();
    TStream& stream = *src.Stream;
    try {
        const int64_t start = stream.GetPosition();
        std::vector<JOCTET> block(kJpegSourceBufferSize);
        while (!counter.Done()) {
            const int64_t got = stream.Read(block.data(), static_cast<int64_t>(block.size()));
            if (got <= 0) break;
            counter.Feed(block.data(), static_cast<size_t>(got));
        }
        stream.SetPosition(start);
    } catch (...) {
        src.StreamError = std::current_exception();
    }
    return counter.Count();
}

void JpegInitProgressMgr(TJpegProgressMgr& monitor, const TJpegSourceMgr* source) {
    monitor = TJpegProgressMgr{};
    monitor.pub.progress_monitor = JpegProgressMonitor;
    monitor.Source = source;
}

int64_t JpegBlockVisitBudget(const TJpegProgressMgr& monitor) {
    const int64_t bytes = monitor.Source ? JpegBytesConsumed(*monitor.Source) : 0;
    // bytes * 32 stays far inside 64 bits for any stream a machine holds.
    const int64_t earned = kJpegFreeBlockVisits + std::min(bytes, kJpegMaxBlockVisits) * kJpegBlockVisitsPerByte;
    return std::min(earned, kJpegMaxBlockVisits);
}

// Kept out of line: the frame holding the jump target must stay alive across the call, and
// nothing with a destructor may live between it and the library.
[[gnu::noinline]] void JpegCall(j_decompress_ptr cinfo, TJpegCall call, void* arg) {
    TJpegErrorMgr& err = ErrorMgr(reinterpret_cast<j_common_ptr>(cinfo));
    if (setjmp(err.Jump) != 0) throw EIEJpegException();
    call(cinfo, arg);
}

} // namespace corvane
