// JPEG strips and tiles through the JPEG library, with the error manager, stream source and
// scan limits of the JPEG reader.
#include "formats/tiff/tiffjpeg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "formats/jpeg/jpegsource.h"
#include "formats/tiff/tiffenv.h"
#include "formats/tiff/tiffstrips.h"

namespace corvane {

namespace {

constexpr int tagJPEGTables = 347;
// The library's working memory for one chunk: a multi-scan frame holds its coefficients whole,
// which for a chunk no larger than the page stays far below this.
constexpr long kChunkLibraryMemory = long(1) << 30;

// Marker codes (ITU T.81, table B.1) the look for tables in a chunk stops at or counts.
constexpr uint8_t kJpegMarkerDHT = 0xC4;
constexpr uint8_t kJpegMarkerDAC = 0xCC;
constexpr uint8_t kJpegMarkerRST0 = 0xD0;
constexpr uint8_t kJpegMarkerEOI = 0xD9;
constexpr uint8_t kJpegMarkerSOS = 0xDA;
constexpr uint8_t kJpegMarkerDQT = 0xDB;
constexpr uint8_t kJpegMarkerTEM = 0x01;

// Whether the marker segments before the first scan define tables (or end unreadably, which
// counts as defining them: the decompressor is then made afresh after the chunk).
bool DefinesTables(const uint8_t* data, int64_t size) {
    int64_t at = 2; // past SOI
    while (at + 1 < size) {
        if (data[at] != 0xFF) return true;
        const uint8_t m = data[at + 1];
        at += 2;
        if (m == 0xFF) {
            --at; // a fill byte
            continue;
        }
        if (m == kJpegMarkerSOS) return false;
        if (m == kJpegMarkerDHT || m == kJpegMarkerDQT || m == kJpegMarkerDAC) return true;
        if (m == kJpegMarkerTEM || (m >= kJpegMarkerRST0 && m <= kJpegMarkerEOI)) continue;
        if (at + 1 >= size) return true;
        at += (int64_t(data[at]) << 8) | data[at + 1];
    }
    return true;
}

} // namespace

std::vector<uint8_t> TIFFReadJPEGTables(const TTIFFEnv& env) {
    const std::string s = TIFFReadString(env, tagJPEGTables);
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct TTIFFJpegDecoder::TState {
    explicit TState(const std::vector<uint8_t>& tables) : Tables(tables) {}
    ~TState() { Destroy(); }

    // The decompressor with the page's tables; false when they cannot be read.
    bool Create();
    void Destroy();
    void Open(const uint8_t* data, int64_t size, const TTIFFJpegShape& shape);
    void ChooseColorSpace(int photometric, bool bgr);
    bool Rows(uint8_t* const* rows, int64_t n);
    bool Fail() {
        Failure = ieFailCorrupt;
        Fresh = false;
        return false;
    }

    const std::vector<uint8_t>& Tables;
    std::unique_ptr<TBorrowedMemoryStream> DataStream;
    jpeg_decompress_struct Info{};
    TJpegErrorMgr Error{};
    TJpegProgressMgr Monitor{};
    TJpegSourceMgr Source; // set up by JpegInitSourceMgr; its buffer needs no clearing
    JOCTET SourceBuffer[kJpegSourceBufferSize];
    bool Created = false;
    bool Fresh = false;     // the decompressor holds the page's tables alone and is idle
    bool Started = false;   // a chunk is being decompressed
    bool Aborted = false;   // set by the library's error exit and by a stream without data
    bool Truncated = false; // the stream ended before the library was done with it
    bool Smaller = false;
    bool Invert = false;
    TIEFailure Failure = ieFailNone;
    int64_t Width = 0;
    int Samples = 0;
    JDIMENSION FrameWidth = 0;
    std::vector<JSAMPLE> Line; // a row as the library gives it, when it is not the chunk's row
};

void TTIFFJpegDecoder::TState::Destroy() {
    if (Created) jpeg_destroy_decompress(&Info);
    Created = Fresh = Started = false;
}

bool TTIFFJpegDecoder::TState::Create() {
    Destroy();
    Info = jpeg_decompress_struct{};
    Aborted = false;
    JpegInitErrorMgr(Error, &Aborted);
    Info.err = &Error.pub;
    Created = true;
    try {
        JpegCall(&Info, [](j_decompress_ptr cinfo, void*) { jpeg_create_decompress(cinfo); });
        Info.mem->max_memory_to_use = kChunkLibraryMemory;
        Info.src = &Source.pub;
        if (!Tables.empty()) {
            // The tables stay with the decompressor for the images that follow.
            TBorrowedMemoryStream tables(Tables.data(), int64_t(Tables.size()));
            JpegInitSourceMgr(Source, tables, SourceBuffer, sizeof SourceBuffer, nullptr, nullptr);
            JpegCall(&Info, [](j_decompress_ptr cinfo, void*) {
                jpeg_read_header(cinfo, FALSE);
                jpeg_abort_decompress(cinfo);
            });
        }
    } catch (const EIEJpegException&) {
        return false;
    }
    Fresh = true;
    return true;
}

void TTIFFJpegDecoder::TState::ChooseColorSpace(int photometric, bool bgr) {
    const int components = Info.num_components;
    J_COLOR_SPACE in = JCS_UNKNOWN, out = JCS_UNKNOWN;
    if (components == 1) {
        in = out = JCS_GRAYSCALE;
    } else if (components == 3 && photometric == kTIFFPhotoYCbCr) {
        in = JCS_YCbCr;
        out = bgr ? JCS_EXT_BGR : JCS_RGB;
    } else if (components == 3 && photometric == kTIFFPhotoRGB) {
        // Stored as RGB: the library must not take it for YCbCr, which it guesses without markers.
        in = JCS_RGB;
        out = bgr ? JCS_EXT_BGR : JCS_RGB;
    } else if (components == 4 && photometric == kTIFFPhotoSeparated) {
        // Adobe-marked streams keep the inks inverted (and may hold them as YCCK).
        in = Info.jpeg_color_space == JCS_YCCK ? JCS_YCCK : JCS_CMYK;
        out = JCS_CMYK;
        Invert = Info.saw_Adobe_marker != FALSE;
    }
    Info.jpeg_color_space = in;
    Info.out_color_space = out;
}

void TTIFFJpegDecoder::TState::Open(const uint8_t* data, int64_t size, const TTIFFJpegShape& shape) {
    Width = shape.Width;
    Samples = shape.Samples;
    Failure = ieFailNone;
    Truncated = Smaller = Invert = false;
    Line.clear();
    if (Started) {
        JpegCall(&Info, [](j_decompress_ptr cinfo, void*) { jpeg_abort_decompress(cinfo); });
        Started = false;
    }
    if ((!Fresh || !Created) && !Create()) {
        Fail();
        return;
    }
    Aborted = false;
    Fresh = !DefinesTables(data, size);
    Started = true;
    DataStream = std::make_unique<TBorrowedMemoryStream>(data, size);
    JpegInitSourceMgr(Source, *DataStream, SourceBuffer, sizeof SourceBuffer, &Aborted, &Truncated);
    JpegInitProgressMgr(Monitor, &Source);
    Info.progress = &Monitor.pub;
    JpegCall(&Info, [](j_decompress_ptr cinfo, void*) { jpeg_read_header(cinfo, TRUE); });
    if (Aborted) {
        Fail();
        return;
    }
    // Later scans may bring tables of their own (the test jpeg_has_multiple_scans makes, read
    // from the fields so that no error exit can be taken here).
    if (Info.progressive_mode || Info.comps_in_scan < Info.num_components) Fresh = false;
    if (Info.num_components != Samples || Info.image_width > uint64_t(Width) ||
        Info.image_height > uint64_t(shape.MaxRows)) {
        // A frame that is not the chunk's: it would write beyond the rows the page has room for.
        Fail();
        return;
    }
    ChooseColorSpace(shape.Photometric, shape.BGR);
    JpegCall(&Info, [](j_decompress_ptr cinfo, void*) { jpeg_start_decompress(cinfo); });
    if (Info.output_components != Samples || Info.output_width != Info.image_width) {
        Fail();
        return;
    }
    FrameWidth = Info.output_width;
    Smaller = Info.output_width < uint64_t(Width);
    if (Smaller || Invert) Line.resize(size_t(FrameWidth) * size_t(Samples));
}

bool TTIFFJpegDecoder::TState::Rows(uint8_t* const* rows, int64_t n) {
    if (Failure != ieFailNone) return false;
    const size_t rowLen = size_t(Width) * size_t(Samples);
    struct TRead {
        JSAMPARRAY Rows;
        JDIMENSION Want;
        JDIMENSION Got;
    } read{};
    int64_t done = 0;
    while (done < n) {
        if (Info.output_scanline >= Info.output_height) {
            // A frame shorter than the chunk: the rows it lacks are zeros.
            for (; done < n; ++done) std::memset(rows[done], 0, rowLen);
            Smaller = true;
            return true;
        }
        // Rows the library writes whole go to it together; others pass through Line one by one.
        JSAMPROW line = Line.data();
        read.Rows = Line.empty() ? const_cast<JSAMPARRAY>(rows + done) : &line;
        read.Want =
            Line.empty() ? JDIMENSION(std::min<int64_t>(n - done, Info.output_height - Info.output_scanline)) : 1;
        read.Got = 0;
        try {
            JpegCall(
                &Info,
                [](j_decompress_ptr cinfo, void* arg) {
                    auto* r = static_cast<TRead*>(arg);
                    r->Got = jpeg_read_scanlines(cinfo, r->Rows, r->Want);
                },
                &read);
        } catch (const EIEJpegException&) {
            return Fail();
        }
        if (read.Got == 0) return Fail();
        if (!Line.empty()) {
            uint8_t* dst = rows[done];
            const size_t frameLen = size_t(FrameWidth) * size_t(Samples);
            if (Invert) {
                for (size_t i = 0; i < frameLen; ++i) dst[i] = uint8_t(255 - Line[i]);
            } else {
                std::memcpy(dst, Line.data(), frameLen);
            }
            std::memset(dst + frameLen, 0, rowLen - frameLen);
        }
        done += read.Got;
    }
    return true;
}

TTIFFJpegDecoder::TTIFFJpegDecoder(const std::vector<uint8_t>& tables) : f(std::make_unique<TState>(tables)) {}

TTIFFJpegDecoder::~TTIFFJpegDecoder() = default;

bool TTIFFJpegDecoder::Begin(const uint8_t* data, int64_t size, const TTIFFJpegShape& shape) {
    try {
        f->Open(data, size, shape);
    } catch (const EIEJpegException&) {
        f->Fail();
    }
    return f->Failure == ieFailNone;
}

bool TTIFFJpegDecoder::Rows(uint8_t* const* rows, int64_t n) { return f->Rows(rows, n); }

TIEFailure TTIFFJpegDecoder::Failure() const { return f->Failure; }

bool TTIFFJpegDecoder::Short() const { return f->Smaller || f->Truncated; }

TIEFailure TIFFDecodeJPEGChunk(const TTIFFPage& page, const TTIFFJPEGChunk& chunk, TTIFFJpegDecoder& decoder,
                               uint8_t* const* rows, std::string& reason, bool& shortData) {
    if (page.Bits != 8) {
        reason = "TIFF: JPEG data of " + std::to_string(page.Bits) + " bits per sample are not decoded";
        return ieFailUnsupported;
    }
    const bool tiled = page.TileWidth > 0 || page.TileLength > 0;
    // A strip's frame may claim the whole RowsPerStrip though the last strip holds fewer rows.
    const int64_t maxRows = std::max(chunk.Rows, tiled ? page.TileLength : page.RowsPerStrip);
    const TTIFFJpegShape shape{chunk.Width, maxRows, chunk.Samples, page.Photometric, chunk.BGR};
    // Every row is written whole (the rows a short frame lacks as zeros): no clearing first. The
    // rows go to the library together: it fills as many at a time as its row groups give.
    if (!decoder.Begin(chunk.Data, chunk.Size, shape) || !decoder.Rows(rows, chunk.Rows)) {
        reason = "TIFF: the JPEG data of a strip or tile cannot be decoded";
        return decoder.Failure() == ieFailNone ? ieFailCorrupt : decoder.Failure();
    }
    shortData = decoder.Short();
    return ieFailNone;
}

} // namespace corvane
