#include "formats/jpeg/jpegfilt.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <exception>
#include <memory>
#include <numeric>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/jpeg/jpegmarkers.h"
#include "formats/jpeg/jpegsource.h"
#include "image/iepixelstore.h"
#include "image/iereadkit.h"
#include "platform/iebytes.h"

namespace corvane {

namespace {

// The luminance table of the JPEG standard (Annex K), in natural order: encoders of the libjpeg
// family scale it by the quality setting.
constexpr uint16_t kStdLuminanceTable[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// The chrominance table of the same annex.
constexpr uint16_t kStdChrominanceTable[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                               24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The start of image is looked for at this many positions from the stream's position.
constexpr int kJpegSearchPositions = 100;
constexpr uint8_t kJpegSOI[3] = {0xFF, 0xD8, 0xFF};

constexpr int kMarkerAPP0 = JPEG_APP0;
// Whole markers are kept (a payload is at most 65,533 bytes).
constexpr unsigned kMarkerLengthLimit = 0xFFFF;
constexpr double kCentimetresPerInch = 2.54;

// JFIF density units.
constexpr int kDensityNone = 0;
constexpr int kDensityPerInch = 1;
constexpr int kDensityPerCm = 2;
// EXIF ResolutionUnit for centimetres.
constexpr int kExifUnitCentimetre = 3;

// Rows handed to the library per call when the image's rows stay addressable together.
constexpr JDIMENSION kRowBatch = 16;

// A decode that needs more memory than this (image plus the library's coefficient buffers of a
// multi-scan file) must be vouched for by the data: any Huffman-coded frame spends at least one bit on the
// DC value of every 8 x 8 block of its first component, so a file with fewer bits of entropy-coded
// data before its end of image than blocks cannot hold the picture its header claims. Arithmetic
// coding has no such floor; frames that large in it are refused.
constexpr int64_t kJpegVouchBytes = int64_t(256) << 20;
// The same holds for a decode that visits more blocks than this, about 0.4 s of decoding even
// with no data behind them; a frame reduced on output (scale 1/8) is decoded block by block all
// the same.
constexpr int64_t kJpegVouchBlocks = int64_t(1) << 22;
// The library's own working memory (its whole-image coefficient buffers) is held to this.
constexpr long kJpegLibraryMemory = long(2) << 30;

enum class TRowMode { Direct, Cmyk, Components };

// A large baseline image with no progress event to serve is decoded in bands of rows side by
// side: each further band has a decoder of its own over the file's bytes, which skips the rows
// above its band (reading their entropy-coded data, but with no inverse transform or colour
// conversion) and writes its rows into the image. The library gives the same rows whatever was
// skipped before them; a band whose decoder meets any warning or error is given up, and the main
// decoder reads on from its own band's end as if there had been no bands.
constexpr int kJpegMaxBands = 4;
constexpr int64_t kJpegBandedMinPixels = int64_t(1) << 22;
constexpr JDIMENSION kJpegMinBandRows = 256;

struct TJpegBand {
    const JOCTET* Data = nullptr;
    size_t Size = 0;
    // What the main decoder was set to, and what it gave.
    J_DCT_METHOD DctMethod = JDCT_ISLOW;
    boolean FancyUpsampling = TRUE;
    unsigned ScaleNum = 1, ScaleDenom = 1;
    JDIMENSION Width = 0, Height = 0;
    // The band's rows [From, To) of the image's rows; the last band reads on to the end of image.
    uint8_t* const* Rows = nullptr;
    JDIMENSION From = 0, To = 0;
    bool Last = false;
    bool Done = false;
};

// The library's calls of one band; leaves Done unset where the band's decoder does not give
// exactly the main decoder's picture.
void DecodeBandCall(j_decompress_ptr cinfo, void* arg) {
    TJpegBand& band = *static_cast<TJpegBand*>(arg);
    jpeg_mem_src(cinfo, band.Data, static_cast<unsigned long>(band.Size));
    jpeg_read_header(cinfo, TRUE);
    if (jpeg_has_multiple_scans(cinfo)) return;
    cinfo->out_color_space = JCS_EXT_BGR;
    cinfo->dct_method = band.DctMethod;
    cinfo->do_fancy_upsampling = band.FancyUpsampling;
    cinfo->scale_num = band.ScaleNum;
    cinfo->scale_denom = band.ScaleDenom;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != band.Width || cinfo->output_height != band.Height || cinfo->output_components != 3)
        return;
    if (band.From > 0 && jpeg_skip_scanlines(cinfo, band.From) != band.From) return;
    while (cinfo->output_scanline < band.To) {
        JSAMPROW rows[kRowBatch];
        const JDIMENSION count = std::min<JDIMENSION>(kRowBatch, band.To - cinfo->output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = band.Rows[cinfo->output_scanline + i];
        if (jpeg_read_scanlines(cinfo, rows, count) == 0) return;
    }
    if (band.Last) jpeg_finish_decompress(cinfo);
    band.Done = true;
}

// One band on its own thread: true when its rows are the main decoder's.
bool DecodeBand(TJpegBand& band) noexcept {
    jpeg_decompress_struct info{};
    TJpegErrorMgr err{};
    bool failed = false;
    JpegInitErrorMgr(err, &failed);
    info.err = &err.pub;
    bool created = false;
    try {
        JpegCall(&info, [](j_decompress_ptr cinfo, void*) { jpeg_create_decompress(cinfo); });
        created = true;
        info.mem->max_memory_to_use = kJpegLibraryMemory;
        JpegCall(&info, DecodeBandCall, &band);
    } catch (...) {
        failed = true;
    }
    if (created) jpeg_destroy_decompress(&info);
    return band.Done && !failed && err.WarningTot == 0;
}

// One decode: the decompression object, its error manager, its stream source and the work rows.
// Every path out of ReadJPegStream goes through Close() or the destructor.
class TJpegDecoder {
public:
    // The stream stands at start, the start-of-image marker.
    TJpegDecoder(TStream& stream, int64_t start, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                 bool preview, bool* abortFlag)
        : fStart(start),
          fStream(stream),
          fBitmap(bitmap),
          fParams(params),
          fProgress(progress),
          fPreview(preview),
          fAbortFlag(abortFlag) {}
    ~TJpegDecoder() {
        if (fCreated) jpeg_destroy_decompress(&fInfo);
    }
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;

    void Run();
    void Close();
    // The platform's failure met during the decode (the stream's, or memory that could not be
    // had), raised again once the library is gone.
    std::exception_ptr PlatformError() const {
        if (fSource && fSource->StreamError) return fSource->StreamError;
        return fMemoryError;
    }

private:
    void Decode();
    void SetColorSpace();
    void SetResolution();
    void SetScale();
    bool CanHold();
    void DecodeRows();
    std::vector<TJpegBand> PlanBands();
    template <class R>
    void ConvertWorkRows(const R& read, int first);
    void Fail(TIEFailure why, std::string what) {
        fProgress.Fail(why, std::move(what));
        *fAbortFlag = true;
    }
    void FailFromLibrary();
    void CopyMarkers();
    bool Aborted() const { return *fAbortFlag; }

    // Where the data begin in the stream.
    const int64_t fStart;
    TStream& fStream;
    TIEBitmap& fBitmap;
    TIOParamsVals& fParams;
    TProgressRec& fProgress;
    const bool fPreview;
    bool* const fAbortFlag;

    jpeg_decompress_struct fInfo{};
    TJpegErrorMgr fError{};
    TJpegProgressMgr fMonitor{};
    std::unique_ptr<JOCTET[]> fSourceBuffer;
    std::unique_ptr<TJpegSourceMgr> fSource;
    TJpegSavedMarkers fMarkers;
    std::vector<JSAMPLE> fWorkRows;
    std::vector<uint8_t*> fBandRows;
    TRowMode fRowMode = TRowMode::Direct;
    // The bands gave every row after the main decoder's own: the library is not finished.
    bool fRowsByBands = false;
    bool fCreated = false;
    std::exception_ptr fMemoryError;
};

void TJpegDecoder::Run() {
    try {
        Decode();
    } catch (const EIEJpegException&) {
        FailFromLibrary();
    } catch (const EIEOutOfMemory&) {
        // The image is more than the machine (or the caller's cap) can give: the platform's
        // failure, told to the user once the library is cleaned up.
        *fAbortFlag = true;
        fMemoryError = std::current_exception();
    } catch (const std::bad_alloc&) {
        *fAbortFlag = true;
        fMemoryError = std::make_exception_ptr(EIEOutOfMemory("Not enough memory to decode the JPEG image"));
    }
}

// The library's error exit, in its own words. A file that gave no byte at all is empty; one
// without a start-of-image marker where the search found one is not a JPEG file after all.
void TJpegDecoder::FailFromLibrary() {
    if (fSource && fSource->AtEnd && fSource->BytesRead == 0) {
        Fail(ieFailEmpty, "JPEG: the file is empty");
        return;
    }
    jpeg_error_mgr standard;
    jpeg_std_error(&standard);
    char text[JMSG_LENGTH_MAX] = {};
    standard.format_message(reinterpret_cast<j_common_ptr>(&fInfo), text);
    const int code = fError.pub.msg_code;
    const bool unsupported = code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED || code == JERR_NOTIMPL ||
        code == JERR_CONVERSION_NOTIMPL;
    Fail(code == JERR_NO_SOI ? ieFailNotFormat
             : unsupported   ? ieFailUnsupported
                             : ieFailCorrupt,
         std::string("JPEG: ") + text);
}

void TJpegDecoder::Decode() {
    JpegInitErrorMgr(fError, fAbortFlag);
    fInfo.err = &fError.pub;
    // Destroying is safe from here on, also when creating fails half-way.
    fCreated = true;
    JpegCall(&fInfo, [](j_decompress_ptr cinfo, void*) { jpeg_create_decompress(cinfo); });
    fInfo.mem->max_memory_to_use = kJpegLibraryMemory;

    if (Aborted()) return;
    const int64_t inputBytes = fStream.GetSize() - fStart;
    // Not zeroed: the set-up below fills every field, and the buffer's pages are touched only as far
    // as the file fills them.
    fSource = std::make_unique_for_overwrite<TJpegSourceMgr>();
    const size_t bufferSize = JpegSourceBufferSize(inputBytes);
    fSourceBuffer = std::make_unique_for_overwrite<JOCTET[]>(bufferSize);
    JpegInitSourceMgr(*fSource, fStream, fSourceBuffer.get(), bufferSize, fAbortFlag, fProgress.Truncated);
    fInfo.src = &fSource->pub;
    JpegInitProgressMgr(fMonitor, fSource.get());
    fInfo.progress = &fMonitor.pub;
    if (Aborted()) return;

    JpegSaveMarkersInto(&fInfo, fMarkers);
    JpegCall(&fInfo, [](j_decompress_ptr cinfo, void*) { jpeg_read_header(cinfo, TRUE); });

    // A file of several scans is read whole before its first row: that phase reports too.
    if (!fPreview && jpeg_has_multiple_scans(&fInfo)) {
        fMonitor.Progress = &fProgress;
        fMonitor.InputBytes = inputBytes;
    }
    fParams.BitsPerSample = 8;
    SetColorSpace();
    switch (fParams.JPEG_DCTMethod) {
    case ioJPEG_ISLOW: fInfo.dct_method = JDCT_ISLOW; break;
    case ioJPEG_IFAST: fInfo.dct_method = JDCT_IFAST; break;
    case ioJPEG_FLOAT: fInfo.dct_method = JDCT_FLOAT; break;
    default: break;
    }
    SetResolution();
    fParams.FreeColorMap();
    fParams.JPEG_Progressive = fInfo.progressive_mode != FALSE;
    if (fInfo.quant_tbl_ptrs[0]) {
        const uint16_t* tables[kJpegQuantTables] = {};
        for (int t = 0; t < kJpegQuantTables && t < NUM_QUANT_TBLS; ++t)
            if (fInfo.quant_tbl_ptrs[t]) tables[t] = fInfo.quant_tbl_ptrs[t]->quantval;
        fParams.JPEG_Quality = JpegEstimateQuality(tables);
    }
    fParams.JPEG_OriginalWidth = static_cast<int>(fInfo.image_width);
    fParams.JPEG_OriginalHeight = static_cast<int>(fInfo.image_height);
    SetScale();

    if (!CanHold()) {
        const std::string frame = "JPEG: a frame of " + IESizeText(fInfo.output_width, fInfo.output_height);
        if (fInfo.output_width > kIEMaxDimension || fInfo.output_height > kIEMaxDimension)
            Fail(ieFailTooLarge, frame + " is larger than can be held");
        else
            Fail(ieFailCorrupt, frame + " needs more memory or decoding than the file's data can vouch for");
        return;
    }
    JpegCall(&fInfo, [](j_decompress_ptr cinfo, void*) { jpeg_start_decompress(cinfo); });
    fParams.Width = static_cast<int>(fInfo.output_width);
    fParams.Height = static_cast<int>(fInfo.output_height);
    if (fPreview) return;

    DecodeRows();
}

void TJpegDecoder::SetColorSpace() {
    switch (fInfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        fParams.JPEG_ColorSpace = ioJPEG_GRAYLEV;
        fInfo.out_color_space = JCS_EXT_BGR;
        fParams.SamplesPerPixel = 1;
        break;
    case JCS_RGB:
        fParams.JPEG_ColorSpace = ioJPEG_RGB;
        fInfo.out_color_space = JCS_EXT_BGR;
        fParams.SamplesPerPixel = 3;
        break;
    case JCS_YCbCr:
        fParams.JPEG_ColorSpace = ioJPEG_YCbCr;
        fInfo.out_color_space = JCS_EXT_BGR;
        fParams.SamplesPerPixel = 3;
        break;
    case JCS_CMYK:
        fParams.JPEG_ColorSpace = ioJPEG_CMYK;
        fInfo.out_color_space = JCS_CMYK;
        fParams.SamplesPerPixel = 4;
        break;
    case JCS_YCCK:
        fParams.JPEG_ColorSpace = ioJPEG_YCbCrK;
        fInfo.out_color_space = JCS_CMYK;
        fParams.SamplesPerPixel = 4;
        break;
    default:
        // Component counts other than 1, 3 and 4: the library's default (its components as
        // they stand) and the record's fields as they were.
        break;
    }
}

void TJpegDecoder::SetResolution() {
    // A density of 0 is no resolution: the screen's stands in, as for every other format.
    auto dpi = [](double density, int fallback) { return density >= 1.0 ? static_cast<int>(density) : fallback; };
    switch (fInfo.density_unit) {
    case kDensityNone:
    case kDensityPerInch:
        fParams.DpiX = dpi(fInfo.X_density, gSystemDPIX);
        fParams.DpiY = dpi(fInfo.Y_density, gSystemDPIY);
        break;
    case kDensityPerCm:
        fParams.DpiX = dpi(std::trunc(fInfo.X_density * kCentimetresPerInch), gSystemDPIX);
        fParams.DpiY = dpi(std::trunc(fInfo.Y_density * kCentimetresPerInch), gSystemDPIY);
        break;
    default: break;
    }
}

void TJpegDecoder::SetScale() {
    int denom = 1;
    bool set = true;
    switch (fParams.JPEG_Scale) {
    case ioJPEG_AUTOCALC:
        // The smallest reduction that still covers the requested box.
        if (fParams.Width >= 1 && fParams.Height >= 1) {
            for (int s : {8, 4, 2, 1}) {
                if (fParams.JPEG_OriginalWidth / s >= fParams.Width &&
                    fParams.JPEG_OriginalHeight / s >= fParams.Height) {
                    denom = s;
                    break;
                }
            }
        }
        break;
    case ioJPEG_FULLSIZE: denom = 1; break;
    case ioJPEG_HALF: denom = 2; break;
    case ioJPEG_QUARTER: denom = 4; break;
    case ioJPEG_EIGHTH: denom = 8; break;
    default: set = false; break;
    }
    if (set) {
        fInfo.scale_num = 1;
        fInfo.scale_denom = static_cast<unsigned>(denom);
    }
    fParams.JPEG_ScaleDivisor = denom;
}

// Whether this decode fits what the machine and the data can hold; checked before the library
// allocates its buffers or we allocate the image.
bool TJpegDecoder::CanHold() {
    JpegCall(&fInfo, [](j_decompress_ptr cinfo, void*) { jpeg_calc_output_dimensions(cinfo); });
    const int64_t width = fInfo.output_width;
    const int64_t height = fInfo.output_height;
    if (width > kIEMaxDimension || height > kIEMaxDimension) return false;

    int64_t need = 0;
    if (!fPreview) {
        auto image = IECheckedMul(IERowLen(width, 24), height);
        if (!image) return false;
        need = *image;
    }
    bool multiScan = false;
    JpegCall(
        &fInfo,
        [](j_decompress_ptr cinfo, void* arg) { *static_cast<bool*>(arg) = jpeg_has_multiple_scans(cinfo) != FALSE; },
        &multiScan);
    // Every block of every component is decoded once, whatever the output scale.
    int64_t blocks = 0;
    for (int c = 0; c < fInfo.num_components; ++c) {
        const jpeg_component_info& comp = fInfo.comp_info[c];
        auto area = IECheckedArea(comp.width_in_blocks, comp.height_in_blocks);
        auto total = area ? IECheckedAdd(blocks, *area) : std::nullopt;
        if (!total) return false;
        blocks = *total;
    }
    if (multiScan) {
        auto coefs = IECheckedMul(blocks, DCTSIZE2 * sizeof(JCOEF));
        auto total = coefs ? IECheckedAdd(need, *coefs) : std::nullopt;
        if (!total) return false;
        need = *total;
    }
    // The parameters of a single-scan file need no block decoded.
    const int64_t work = fPreview && !multiScan ? 0 : blocks;
    if (need <= kJpegVouchBytes && work <= kJpegVouchBlocks) return true;
    if (fInfo.arith_code) return false;

    const int64_t enough = int64_t(fInfo.comp_info[0].width_in_blocks) * fInfo.comp_info[0].height_in_blocks / 8;
    return JpegCountEntropyBytes(*fSource, enough) >= enough && !fSource->StreamError;
}

// Rows the library delivered in a colour it cannot give as blue, green, red, converted from the
// work rows into the image rows from first on.
template <class R>
void TJpegDecoder::ConvertWorkRows(const R& read, int first) {
    const int width = static_cast<int>(fInfo.output_width);
    const int components = fInfo.output_components;
    for (JDIMENSION i = 0; i < read.Got; ++i) {
        const JSAMPLE* s = read.Rows[i];
        uint8_t* d = fBitmap.GetScanLine(first + int(i));
        if (fRowMode == TRowMode::Cmyk) {
            // Taken as the library delivers them (Adobe files store the inks inverted), without
            // looking at the Adobe marker.
            for (int x = 0; x < width; ++x, s += 4, d += 3) {
                const unsigned k = s[3];
                d[0] = uint8_t(k * s[2] / 255);
                d[1] = uint8_t(k * s[1] / 255);
                d[2] = uint8_t(k * s[0] / 255);
            }
        } else {
            // No known colour space: the first three components as they stand.
            for (int x = 0; x < width; ++x, s += components, d += 3) {
                for (int c = 0; c < 3; ++c) d[c] = c < components ? s[c] : 0;
            }
        }
    }
}

void TJpegDecoder::DecodeRows() {
    const int width = static_cast<int>(fInfo.output_width);
    const int height = static_cast<int>(fInfo.output_height);
    // The rows come out from the top: the image's pages are faulted in beside the decode.
    TIEPrefaultScope prefault(TIEPrefault::Alongside);
    fBitmap.Allocate(width, height, ie24RGB);

    const int components = fInfo.output_components;
    if (fInfo.out_color_space == JCS_CMYK)
        fRowMode = TRowMode::Cmyk;
    else if (fInfo.out_color_space != JCS_EXT_BGR)
        fRowMode = TRowMode::Components;
    // Only the last row fetched from a file-backed image stays mapped: one row per call there.
    const JDIMENSION batch = fBitmap.GetLocation() == ieFile ? 1 : kRowBatch;
    const size_t workRowLen = size_t(width) * size_t(components);
    if (fRowMode != TRowMode::Direct) fWorkRows.resize(workRowLen * batch);

    fProgress.PerUnit = 100.0 / height;
    fProgress.Done = 0;
    struct TScanlines {
        JSAMPROW Rows[kRowBatch];
        JDIMENSION Count;
        JDIMENSION Got;
    } read{};
    int delivered = 0;
    std::vector<TJpegBand> bands = PlanBands();
    // Joined however the main decoder leaves: the bands write into the image.
    struct TJoined : std::vector<std::thread> {
        ~TJoined() {
            for (std::thread& t : *this) t.join();
        }
    } threads;
    std::vector<char> done(bands.size(), 0);
    for (size_t i = 0; i < bands.size(); ++i) {
        try {
            threads.emplace_back([&bands, &done, i] { done[i] = DecodeBand(bands[i]); });
        } catch (const std::system_error&) {
            break; // the bands not started are read by the main decoder
        }
    }
    // The main decoder's own rows: up to the first band, or all of them.
    const int own = bands.empty() ? height : static_cast<int>(bands.front().From);
    while (fInfo.output_scanline < fInfo.output_height) {
        if (delivered == own) {
            for (std::thread& t : threads) t.join();
            threads.clear();
            // The bands that succeeded one after another from the first give their rows.
            size_t ok = 0;
            while (ok < done.size() && done[ok]) ++ok;
            if (ok == bands.size() && ok > 0) {
                fRowsByBands = true;
                for (; delivered < height && !Aborted(); ++delivered) fProgress.Step(++fProgress.Done);
                break;
            }
        }
        const int limit = delivered < own ? own : height;
        read.Count = std::min<JDIMENSION>(batch, JDIMENSION(limit - delivered));
        for (JDIMENSION i = 0; i < read.Count; ++i) {
            read.Rows[i] = fRowMode == TRowMode::Direct ? fBitmap.GetScanLine(delivered + int(i))
                                                        : fWorkRows.data() + i * workRowLen;
        }
        JpegCall(
            &fInfo,
            [](j_decompress_ptr cinfo, void* arg) {
                auto* r = static_cast<TScanlines*>(arg);
                r->Got = jpeg_read_scanlines(cinfo, r->Rows, r->Count);
            },
            &read);
        if (read.Got == 0) break;
        if (fRowMode != TRowMode::Direct) ConvertWorkRows(read, delivered);
        // Progress and the abort test stay per row, as if each row were read by a call of its own.
        for (JDIMENSION i = 0; i < read.Got && !Aborted(); ++i) {
            ++delivered;
            ++fProgress.Done;
            fProgress.Step(fProgress.Done);
        }
        if (Aborted()) break;
    }
    if (delivered < height && !Aborted())
        Fail(ieFailCorrupt,
             "JPEG: the decoder gave " + std::to_string(delivered) + " of " + std::to_string(height) + " rows");
}

// The bands after the main decoder's own, when the image and the stream allow them; none
// otherwise.
std::vector<TJpegBand> TJpegDecoder::PlanBands() {
    std::vector<TJpegBand> bands;
    const JDIMENSION height = fInfo.output_height;
    if (fRowMode != TRowMode::Direct || fProgress.ProgressEvent || fBitmap.GetLocation() == ieFile ||
        int64_t(fInfo.output_width) * height < kJpegBandedMinPixels || jpeg_has_multiple_scans(&fInfo) ||
        fInfo.arith_code || fInfo.output_components != 3)
        return bands;
    // Asked of the system only for a picture large enough for bands.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int count = static_cast<int>(std::min<int64_t>({kJpegMaxBands, cores, height / kJpegMinBandRows}));
    if (count < 2) return bands;
    int64_t viewSize = 0;
    const uint8_t* view = fStream.MapView(viewSize);
    if (!view || fStart < 0 || fStart >= viewSize) return bands;
    fBandRows.resize(height);
    for (JDIMENSION y = 0; y < height; ++y) fBandRows[y] = fBitmap.GetScanLine(int(y));
    // Bands start on a row group of the library's output, so none decodes rows it then drops.
    const JDIMENSION group = std::max<JDIMENSION>(1, JDIMENSION(fInfo.max_v_samp_factor) * fInfo.min_DCT_scaled_size);
    for (int i = 1; i < count; ++i) {
        TJpegBand band;
        band.Data = view + fStart;
        band.Size = static_cast<size_t>(viewSize - fStart);
        band.DctMethod = fInfo.dct_method;
        band.FancyUpsampling = fInfo.do_fancy_upsampling;
        band.ScaleNum = fInfo.scale_num;
        band.ScaleDenom = fInfo.scale_denom;
        band.Width = fInfo.output_width;
        band.Height = height;
        band.Rows = fBandRows.data();
        band.From = JDIMENSION(int64_t(height) * i / count) / group * group;
        band.To = JDIMENSION(int64_t(height) * (i + 1) / count) / group * group;
        band.Last = i == count - 1;
        if (band.Last) band.To = height;
        if (band.From == 0 || band.To <= band.From || (!bands.empty() && band.From != bands.back().To)) return {};
        bands.push_back(band);
    }
    return bands;
}

// The library frees its saved markers when finishing, so they are copied first. A leading APP0 is
// the JFIF header, already read into the record; any later APP0 (an extension) is kept.
void TJpegDecoder::CopyMarkers() {
    TIEMarkerList& list = *fParams.JPEG_MarkerList;
    list.Clear();
    if (!fCreated) return;
    bool first = true;
    for (const TJpegSavedMarker& m : fMarkers.Markers) {
        const bool skip = first && m.Code == kMarkerAPP0;
        first = false;
        if (skip) continue;
        list.AddMarker(m.Code, m.Data.data(),
                       static_cast<uint16_t>(std::min<size_t>(m.Data.size(), kMarkerLengthLimit)));
    }
}

void TJpegDecoder::Close() {
    CopyMarkers();
    // After bands the last band's decoder has read the end of the image already.
    if (fCreated && !Aborted() && !fPreview && !fRowsByBands && fSource && !fSource->StreamError) {
        // Trouble after the last row (a damaged tail) does not fail the load.
        fError.AbortFlag = nullptr;
        try {
            JpegCall(&fInfo, [](j_decompress_ptr cinfo, void*) { jpeg_finish_decompress(cinfo); });
        } catch (const EIEJpegException&) {}
    }
    if (fCreated) {
        jpeg_destroy_decompress(&fInfo);
        fCreated = false;
    }
    fWorkRows = {};
    if (fError.WarningTot > 0) {
        fParams.JPEG_WarningTot = fError.WarningTot;
        fParams.JPEG_WarningCode = fError.pub.msg_code;
    }
}

// A resolution computed from file data, kept inside int; below 1 (or NaN) gives the fallback.
int ResolutionOr(double dpi, int fallback) {
    if (!(dpi >= 1.0)) return fallback;
    if (dpi >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(dpi);
}

} // namespace

namespace {

// A value of a standard table as a libjpeg-style encoder scales it for a quality: up to 255 for
// a baseline file, up to 32767 for one whose tables are allowed 16-bit values.
constexpr long ScaledStd(uint16_t basic, int quality, long ceiling) {
    const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::clamp((basic * scale + 50) / 100, 1L, ceiling);
}

// The positions of the four values the hash adds: two of the luminance table (a low and a high
// frequency) and, with two tables, the first and the last of the chrominance table.
constexpr int kHashLuma[2] = {2, 53};
constexpr int kHashChroma[2] = {0, 63};

// Sum and hash of the standard tables scaled by each quality, index quality - 1; the entry
// after the last (0, 0) stops every comparison. Computed by the compiler: a start pays nothing.
struct TQualityTables {
    long Sums[101] = {};
    long Hashes[101] = {};
    constexpr TQualityTables(bool chroma, long ceiling) {
        const auto luma = [&](int i, int q) { return ScaledStd(kStdLuminanceTable[i], q, ceiling); };
        const auto chromaAt = [&](int i, int q) { return ScaledStd(kStdChrominanceTable[i], q, ceiling); };
        for (int q = 1; q <= 100; ++q) {
            long sum = 0;
            for (int i = 0; i < 64; ++i) sum += luma(i, q) + (chroma ? chromaAt(i, q) : 0);
            long hash = luma(kHashLuma[0], q) + luma(kHashLuma[1], q);
            if (chroma) hash += chromaAt(kHashChroma[0], q) + chromaAt(kHashChroma[1], q);
            Sums[q - 1] = sum;
            Hashes[q - 1] = hash;
        }
    }
};

} // namespace

int JpegEstimateQuality(const uint16_t* const tables[kJpegQuantTables]) {
    // ImageMagick's references are baseline tables; below about quality 25 an encoder that is not
    // held to baseline (cjpeg by default) writes values above 255, compared here with the
    // references of its own kind, so that its quality comes back too.
    static constexpr TQualityTables kOneTable(false, 255), kTwoTables(true, 255);
    static constexpr TQualityTables kOneWide(false, 32767), kTwoWide(true, 32767);
    if (!tables[0]) return 0;
    long sum = 0;
    bool wide = false;
    for (int t = 0; t < kJpegQuantTables; ++t)
        if (tables[t]) {
            sum += std::accumulate(tables[t], tables[t] + 64, 0L);
            wide = wide || std::any_of(tables[t], tables[t] + 64, [](uint16_t v) { return v > 255; });
        }
    const bool two = tables[1] != nullptr;
    const TQualityTables& ref = two ? (wide ? kTwoWide : kTwoTables) : (wide ? kOneWide : kOneTable);
    long hash = long(tables[0][kHashLuma[0]]) + tables[0][kHashLuma[1]];
    if (two) hash += long(tables[1][kHashChroma[0]]) + tables[1][kHashChroma[1]];
    // From the lowest quality up, the first whose scaled tables are not both above the file's: an
    // exact match, or at 51 and above the nearest; below 51 an inexact match gives no quality.
    for (int i = 0; i < 100; ++i) {
        if (hash < ref.Hashes[i] && sum < ref.Sums[i]) continue;
        if ((hash <= ref.Hashes[i] && sum <= ref.Sums[i]) || i >= 50) return i + 1;
        return 0;
    }
    return 0;
}

int JpegEstimateQuality(const uint16_t* luminance) {
    const uint16_t* const tables[kJpegQuantTables] = {luminance, nullptr, nullptr, nullptr};
    return JpegEstimateQuality(tables);
}

void JpegResolutionFromExif(TIOParamsVals& params) {
    if (params.DpiX != 1 || params.DpiY != 1) return;
    // A per-centimetre value is rounded to the nearest dpi (28.346 is 72, not 71).
    const bool perCm = params.EXIF_ResolutionUnit == kExifUnitCentimetre;
    const auto toDpi = [perCm](double v) { return perCm ? std::round(v * kCentimetresPerInch) : std::trunc(v); };
    params.DpiX = ResolutionOr(toDpi(params.EXIF_XResolution), gSystemDPIX);
    params.DpiY = ResolutionOr(toDpi(params.EXIF_YResolution), gSystemDPIY);
}

namespace {

// The position of the start-of-image marker among the first positions from start, where the stream
// stands; -1 when there is none. The stream is left after the bytes looked at.
int32_t FindStartOfImage(TStream& stream, int64_t start) {
    uint8_t head[kJpegSearchPositions + 2];
    const int64_t got = IEReadPadded(stream, head, sizeof head);
    for (int64_t i = 0; i < kJpegSearchPositions && i + 2 < got; ++i) {
        if (std::memcmp(head + i, kJpegSOI, sizeof kJpegSOI) == 0) {
            const int64_t pos = start + i;
            return pos <= INT32_MAX ? static_cast<int32_t>(pos) : -1;
        }
    }
    return -1;
}

} // namespace

int32_t JpegTryStream(TStream& stream) {
    const int64_t start = stream.GetPosition();
    const int32_t found = FindStartOfImage(stream, start);
    stream.SetPosition(start);
    return found;
}

void ReadJPegStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview) {
    bool localAbort = false;
    bool* abortFlag = progress.AbortFlag ? progress.AbortFlag : &localAbort;
    params.JPEG_WarningTot = 0;
    params.JPEG_WarningCode = 0;
    const int64_t from = stream.GetPosition();
    const int32_t start = FindStartOfImage(stream, from);
    if (start < 0) {
        stream.SetPosition(from);
        IEFailSignature(progress, std::max<int64_t>(0, stream.GetSize() - stream.GetPosition()), "JPEG",
                        "no start-of-image marker in the first " + std::to_string(kJpegSearchPositions) + " bytes");
        *abortFlag = true;
        return;
    }
    stream.SetPosition(start);

    TJpegDecoder decoder(stream, start, bitmap, params, progress, preview, abortFlag);
    decoder.Run();
    decoder.Close();
    if (auto error = decoder.PlatformError()) std::rethrow_exception(error);
}

} // namespace corvane
