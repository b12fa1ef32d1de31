#include "formats/jpeg/jpegsource.h"

#include <jerror.h>

#include <type_traits>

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
        got = src.Stream->Read(src.Buffer, static_cast<int64_t>(kJpegSourceBufferSize));
    } catch (...) {
        src.StreamError = std::current_exception();
        streamFailed = true;
    }
    // Outside the handler: the error exit must not jump out of a catch block.
    if (streamFailed) ERREXIT(cinfo, JERR_FILE_READ);
    src.AtEnd = got <= 0;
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
    if (d->input_scan_number == monitor.Scan) return;
    monitor.Scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* comp = d->cur_comp_info[i];
        if (comp) monitor.BlockVisits += int64_t(comp->width_in_blocks) * comp->height_in_blocks;
    }
    if (monitor.BlockVisits > kJpegMaxBlockVisits) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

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

void JpegInitSourceMgr(TJpegSourceMgr& src, TStream& stream, bool* abortFlag, bool* truncated) {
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
    src.StreamError = nullptr;
}

void JpegInitProgressMgr(TJpegProgressMgr& monitor) {
    monitor = TJpegProgressMgr{};
    monitor.pub.progress_monitor = JpegProgressMonitor;
}

// Kept out of line: the frame holding the jump target must stay alive across the call, and
// nothing with a destructor may live between it and the library.
[[gnu::noinline]] void JpegCall(j_decompress_ptr cinfo, TJpegCall call, void* arg) {
    TJpegErrorMgr& err = ErrorMgr(reinterpret_cast<j_common_ptr>(cinfo));
    if (setjmp(err.Jump) != 0) throw EIEJpegException();
    call(cinfo, arg);
}

} // namespace corvane
