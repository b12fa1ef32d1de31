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
constexpr JDIMENSION kOneRow = 1;

} // namespace

std::vector<uint8_t> TIFFReadJPEGTables(const TTIFFEnv& env) {
    const std::string s = TIFFReadString(env, tagJPEGTables);
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct TTIFFJpegChunk::TState {
    TState(const std::vector<uint8_t>& tables, const uint8_t* data, int64_t size)
        : TablesStream(tables.data(), int64_t(tables.size())), DataStream(data, size) {}

    void Open(const TTIFFJpegShape& shape);
    void ChooseColorSpace(int photometric, bool bgr);

    TBorrowedMemoryStream TablesStream;
    TBorrowedMemoryStream DataStream;
    jpeg_decompress_struct Info{};
    TJpegErrorMgr Error{};
    TJpegProgressMgr Monitor{};
    TJpegSourceMgr Source; // set up by JpegInitSourceMgr; its buffer needs no clearing
    bool Created = false;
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

void TTIFFJpegChunk::TState::ChooseColorSpace(int photometric, bool bgr) {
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

void TTIFFJpegChunk::TState::Open(const TTIFFJpegShape& shape) {
    Width = shape.Width;
    Samples = shape.Samples;
    JpegInitErrorMgr(Error, &Aborted);
    Info.err = &Error.pub;
    Created = true;
    JpegCall(&Info, [](j_decompress_ptr cinfo, void*) { jpeg_create_decompress(cinfo); });
    Info.mem->max_memory_to_use = kChunkLibraryMemory;
    Info.src = &Source.pub;
    if (TablesStream.GetSize() > 0) {
        // The tables stay with the decompressor for the image that follows.
        JpegInitSourceMgr(Source, TablesStream, nullptr, nullptr);
        JpegCall(&Info, [](j_decompress_ptr cinfo, void*) {
            jpeg_read_header(cinfo, FALSE);
            jpeg_abort_decompress(cinfo);
        });
    }
    JpegInitSourceMgr(Source, DataStream, &Aborted, &Truncated);
    JpegInitProgressMgr(Monitor, &Source);
    Info.progress = &Monitor.pub;
    JpegCall(&Info, [](j_decompress_ptr cinfo, void*) { jpeg_read_header(cinfo, TRUE); });
    if (Aborted) {
        Failure = ieFailCorrupt;
        return;
    }
    if (Info.num_components != Samples || Info.image_width > uint64_t(Width) ||
        Info.image_height > uint64_t(shape.MaxRows)) {
        // A frame that is not the chunk's: it would write beyond the rows the page has room for.
        Failure = ieFailCorrupt;
        return;
    }
    ChooseColorSpace(shape.Photometric, shape.BGR);
    JpegCall(&Info, [](j_decompress_ptr cinfo, void*) { jpeg_start_decompress(cinfo); });
    if (Info.output_components != Samples || Info.output_width != Info.image_width) {
        Failure = ieFailCorrupt;
        return;
    }
    FrameWidth = Info.output_width;
    Smaller = Info.output_width < uint64_t(Width);
    if (Smaller || Invert) Line.resize(size_t(FrameWidth) * size_t(Samples));
}

TTIFFJpegChunk::TTIFFJpegChunk(const std::vector<uint8_t>& tables, const uint8_t* data, int64_t size,
                               const TTIFFJpegShape& shape)
    : f(std::make_unique<TState>(tables, data, size)) {
    try {
        f->Open(shape);
    } catch (const EIEJpegException&) {
        f->Failure = ieFailCorrupt;
    }
}

TTIFFJpegChunk::~TTIFFJpegChunk() {
    if (f->Created) jpeg_destroy_decompress(&f->Info);
}

TIEFailure TTIFFJpegChunk::Failure() const { return f->Failure; }

bool TTIFFJpegChunk::Short() const { return f->Smaller || f->Truncated; }

bool TTIFFJpegChunk::Row(uint8_t* dst) {
    TState& s = *f;
    if (s.Failure != ieFailNone) return false;
    const size_t rowLen = size_t(s.Width) * size_t(s.Samples);
    if (s.Info.output_scanline >= s.Info.output_height) {
        // A frame shorter than the chunk: the rows it lacks are zeros.
        std::memset(dst, 0, rowLen);
        s.Smaller = true;
        return true;
    }
    struct TRead {
        JSAMPROW Row;
        JDIMENSION Got;
    } read{s.Line.empty() ? dst : s.Line.data(), 0};
    try {
        JpegCall(
            &s.Info,
            [](j_decompress_ptr cinfo, void* arg) {
                auto* r = static_cast<TRead*>(arg);
                r->Got = jpeg_read_scanlines(cinfo, &r->Row, kOneRow);
            },
            &read);
    } catch (const EIEJpegException&) {
        s.Failure = ieFailCorrupt;
        return false;
    }
    if (read.Got != kOneRow) {
        s.Failure = ieFailCorrupt;
        return false;
    }
    if (s.Line.empty()) return true;
    const size_t frameLen = size_t(s.FrameWidth) * size_t(s.Samples);
    if (s.Invert) {
        for (size_t i = 0; i < frameLen; ++i) dst[i] = uint8_t(255 - s.Line[i]);
    } else {
        std::memcpy(dst, s.Line.data(), frameLen);
    }
    std::memset(dst + frameLen, 0, rowLen - frameLen);
    return true;
}

TIEFailure TIFFDecodeJPEGChunk(const TTIFFPage& page, const TTIFFJPEGChunk& chunk, std::vector<uint8_t>& out,
                               std::string& reason, bool& shortData) {
    if (page.Bits != 8) {
        reason = "TIFF: JPEG data of " + std::to_string(page.Bits) + " bits per sample are not decoded";
        return ieFailUnsupported;
    }
    const bool tiled = page.TileWidth > 0 || page.TileLength > 0;
    // A strip's frame may claim the whole RowsPerStrip though the last strip holds fewer rows.
    const int64_t maxRows = std::max(chunk.Rows, tiled ? page.TileLength : page.RowsPerStrip);
    const TTIFFJpegShape shape{chunk.Width, maxRows, chunk.Samples, page.Photometric, chunk.BGR};
    TTIFFJpegChunk decoder(page.JPEGTables, chunk.Data, chunk.Size, shape);
    const int64_t rowLen = chunk.Width * chunk.Samples;
    // Every row is written whole (the rows a short frame lacks as zeros): no clearing first.
    out.resize(static_cast<size_t>(rowLen * chunk.Rows));
    for (int64_t r = 0; r < chunk.Rows; ++r) {
        if (!decoder.Row(out.data() + r * rowLen)) {
            reason = "TIFF: the JPEG data of a strip or tile cannot be decoded";
            return decoder.Failure() == ieFailNone ? ieFailCorrupt : decoder.Failure();
        }
    }
    shortData = decoder.Short();
    return ieFailNone;
}

} // namespace corvane
