// TIFF decoding against libtiff reading the same files into rows (TIFFReadScanline, or
// TIFFReadTile copied into the rows; into one row buffer and into a page image), and
// uncompressed strips against a plain read of the file. The 12-megapixel pages are written to
// a temporary folder by libtiff itself: RGB in strips with LZW (with and without the horizontal predictor),
// Deflate (the same), PackBits, no compression and JPEG (YCbCr 2 x 2), a bilevel Group 4 page
// (one strip, and strips of libtiff's default size),
// and RGB in 256 x 256 tiles uncompressed, with LZW, PackBits and JPEG. A page whose pixels
// differ from libtiff's is not timed for us.
//
// `bench_tiff --big-pages` instead writes a 30000 x 30000 bilevel (Group 4) and a 20000 x 20000
// RGB (uncompressed) page, loads each into an image kept in a temporary file, and prints the
// process's peak resident memory.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/tiff/tiffilt.h"
#include "imageio/iecodecs.h"

using namespace corvane;

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// A photograph-like RGB row: smooth ramps with a little deterministic noise.
void PhotoRow(uint32_t y, uint32_t width, uint32_t height, uint32_t& seed, std::vector<uint8_t>& row) {
    row.resize(size_t(width) * 3);
    for (uint32_t x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t n = uint8_t(seed >> 30);
        row[x * 3] = uint8_t(x * 255 / width + n);
        row[x * 3 + 1] = uint8_t(y * 255 / height + n);
        row[x * 3 + 2] = uint8_t((x + y) / 28 + n);
    }
}

// A page of "text": rows of short black strokes on white, as a scanned letter has.
void TextRow(uint32_t y, uint32_t width, std::vector<uint8_t>& row) {
    row.assign((width + 7) / 8, 0); // min-is-white: 0 is white
    const uint32_t line = y % 40;
    if (line >= 28) return;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t word = (x / 9 + y / 40 * 7) % 11;
        const bool ink = word < 8 && ((x * 7 + line * 3) % 13 < 3 || line % 9 == 0);
        if (ink) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

struct TPage {
    const char* Name;
    uint16_t Compression;
    uint16_t Predictor;
    bool Bilevel;
    uint32_t Tile; // 0: strips
    // A bilevel page in strips of libtiff's default size, as tiffcp writes it, not one strip.
    bool ManyStrips = false;
};
const TPage kPages[] = {
    {"lzw", COMPRESSION_LZW, 1, false, 0},
    {"lzw_predictor", COMPRESSION_LZW, 2, false, 0},
    {"packbits", COMPRESSION_PACKBITS, 1, false, 0},
    {"none", COMPRESSION_NONE, 1, false, 0},
    {"g4", COMPRESSION_CCITTFAX4, 1, true, 0},
    {"deflate", COMPRESSION_ADOBE_DEFLATE, 1, false, 0},
    {"deflate_predictor", COMPRESSION_ADOBE_DEFLATE, 2, false, 0},
    {"jpeg", COMPRESSION_JPEG, 1, false, 0},
    {"tiled_none", COMPRESSION_NONE, 1, false, 256},
    {"tiled_lzw", COMPRESSION_LZW, 1, false, 256},
    {"tiled_packbits", COMPRESSION_PACKBITS, 1, false, 256},
    {"tiled_jpeg", COMPRESSION_JPEG, 1, false, 256},
    {"g4_strips", COMPRESSION_CCITTFAX4, 1, true, 0, true},
};
constexpr int kNonePage = 3;

bool IsJpeg(const TPage& p) { return p.Compression == COMPRESSION_JPEG; }

// A folder of this run's own: libtiff maps the files it reads, and a page rewritten under it by
// another run would end this one.
const std::string& PageDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane_bench_XXXXXX";
        return std::string(mkdtemp(pattern.data()) ? pattern : std::string("."));
    }();
    return dir;
}

std::string WritePage(const TPage& page, uint32_t width, uint32_t height) {
    const std::string path = PageDir() + "/" + page.Name + ".tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return path;
    const bool bilevel = page.Bilevel;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, page.Compression);
    if (IsJpeg(page)) {
        // YCbCr 2 x 2 from RGB rows, as scanners and tiffcp -c jpeg write it.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    }
    if (page.Predictor > 1) TIFFSetField(t, TIFFTAG_PREDICTOR, page.Predictor);
    std::vector<uint8_t> row;
    uint32_t seed = 12345;
    auto makeRow = [&](uint32_t y) {
        if (bilevel)
            TextRow(y, width, row);
        else
            PhotoRow(y, width, height, seed, row);
    };
    if (page.Tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, page.Tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, page.Tile);
        // One band of tiles at a time from the rows of the band.
        const size_t rowLen = size_t(width) * 3;
        std::vector<uint8_t> band(rowLen * page.Tile), tile(size_t(page.Tile) * page.Tile * 3);
        for (uint32_t y0 = 0; y0 < height; y0 += page.Tile) {
            std::fill(band.begin(), band.end(), 0);
            for (uint32_t r = 0; r < page.Tile && y0 + r < height; ++r) {
                makeRow(y0 + r);
                std::memcpy(band.data() + r * rowLen, row.data(), rowLen);
            }
            for (uint32_t x0 = 0; x0 < width; x0 += page.Tile) {
                std::fill(tile.begin(), tile.end(), 0);
                const uint32_t cols = std::min(page.Tile, width - x0);
                for (uint32_t r = 0; r < page.Tile; ++r)
                    std::memcpy(tile.data() + size_t(r) * page.Tile * 3, band.data() + r * rowLen + size_t(x0) * 3,
                                size_t(cols) * 3);
                TIFFWriteTile(t, tile.data(), x0, y0, 0, 0);
            }
        }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                     bilevel && !page.ManyStrips ? height
                         : IsJpeg(page)          ? 16
                                                 : TIFFDefaultStripSize(t, 0));
        for (uint32_t y = 0; y < height; ++y) {
            makeRow(y);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
    }
    TIFFClose(t);
    return path;
}

std::string gPaths[std::size(kPages)];

const std::string& PagePath(int i) {
    std::string* paths = gPaths;
    if (paths[i].empty()) paths[i] = WritePage(kPages[i], kWidth, kHeight);
    return paths[i];
}

bool LoadCorvane(const std::string& path, TIEBitmap& bitmap) {
    TFileStream s(path);
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.AbortFlag = &aborting;
    std::unique_ptr<TIEMask> mask;
    int pages = 0;
    TIFFReadStream(&bitmap, s, pages, &params, progress, false, mask, true, false);
    return !aborting;
}

// libtiff's rows of the whole page: scanline by scanline, or tile by tile through a tile buffer
// copied into the rows (JPEG pages converted to RGB by the JPEG library, as ours are). `image`
// null: every row into one reused row buffer, the least libtiff can do.
bool LoadLibTiff(const std::string& path, uint8_t* image, size_t rowLen) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    bool ok = true;
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
        const size_t tileRow = size_t(tw) * 3;
        std::vector<uint8_t> scratch(image ? 0 : rowLen);
        for (uint32_t y0 = 0; y0 < h && ok; y0 += tl)
            for (uint32_t x0 = 0; x0 < w && ok; x0 += tw) {
                ok = TIFFReadTile(t, tile.data(), x0, y0, 0, 0) >= 0;
                const size_t cols = size_t(std::min(tw, w - x0)) * 3;
                for (uint32_t r = 0; r < tl && y0 + r < h; ++r) {
                    uint8_t* dst = image ? image + rowLen * (y0 + r) + size_t(x0) * 3 : scratch.data();
                    std::memcpy(dst, tile.data() + tileRow * r, cols);
                }
            }
    } else {
        std::vector<uint8_t> row(image ? 0 : rowLen);
        for (uint32_t y = 0; y < h && ok; ++y)
            ok = TIFFReadScanline(t, image ? image + rowLen * y : row.data(), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

size_t PageRowLen(const TPage& p) { return p.Bilevel ? (kWidth + 7) / 8 : size_t(kWidth) * 3; }

bool gSame[std::size(kPages)];

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_Corvane(benchmark::State& state) {
    const std::string& path = PagePath(static_cast<int>(state.range(0)));
    if (!gSame[state.range(0)]) state.SkipWithError("the pixels differ from libtiff's");
    // The CPU time of the whole process beside the calling thread's: the threads a page is
    // decoded on count in it.
    double processMs = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        TIEBitmap bitmap;
        bitmap.SetLocation(ieMemory);
        if (!LoadCorvane(path, bitmap)) state.SkipWithError("abort");
        benchmark::DoNotOptimize(bitmap.GetScanLine(0));
        processMs += ProcessCpuMs() - before;
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(processMs, benchmark::Counter::kAvgIterations);
    state.SetLabel(kPages[state.range(0)].Name);
}

void BM_LibTiffScanlines(benchmark::State& state) {
    const TPage& page = kPages[state.range(0)];
    const std::string& path = PagePath(static_cast<int>(state.range(0)));
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        if (!LoadLibTiff(path, nullptr, PageRowLen(page))) state.SkipWithError("libtiff failed");
    }
    state.SetLabel(page.Name);
}

// The same, each row read straight into the rows of a freshly allocated page image (as a
// viewer must hold one): the like-for-like figure for a reader that fills an image.
void BM_LibTiffIntoImage(benchmark::State& state) {
    const TPage& page = kPages[state.range(0)];
    const std::string& path = PagePath(static_cast<int>(state.range(0)));
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        const size_t rowLen = PageRowLen(page);
        uint8_t* image = static_cast<uint8_t*>(std::calloc(rowLen * kHeight, 1));
        if (!LoadLibTiff(path, image, rowLen)) state.SkipWithError("libtiff failed");
        benchmark::DoNotOptimize(image);
        std::free(image);
    }
    state.SetLabel(page.Name);
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = PagePath(kNonePage);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<uint8_t> buf(1 << 20);
        size_t total = 0, n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel("none");
}

// Page by page, ours beside libtiff's, so that the two meet the same load of the machine.
void RegisterPages() {
    for (int i = 0; i < int(std::size(kPages)); ++i) {
        benchmark::RegisterBenchmark("BM_Corvane", BM_Corvane)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_LibTiffScanlines", BM_LibTiffScanlines)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_LibTiffIntoImage", BM_LibTiffIntoImage)->Arg(i)->Unit(benchmark::kMillisecond);
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Both decoders must agree on every page before their times mean anything.
bool SamePixels(int i) {
    const TPage& page = kPages[i];
    const std::string& path = PagePath(i);
    TIEBitmap bitmap;
    bitmap.SetLocation(ieMemory);
    if (!LoadCorvane(path, bitmap)) return false;
    const size_t rowLen = PageRowLen(page);
    std::vector<uint8_t> image(rowLen * kHeight);
    if (!LoadLibTiff(path, image.data(), rowLen)) return false;
    bool same = bitmap.GetWidth() == int(kWidth) && bitmap.GetHeight() == int(kHeight);
    for (int y = 0; y < bitmap.GetHeight() && same; ++y) {
        const uint8_t* row = image.data() + rowLen * size_t(y);
        const uint8_t* ours = bitmap.GetScanLine(y);
        if (page.Bilevel) {
            // min-is-white data: a set bit is black; the image keeps 1 for white.
            for (uint32_t b = 0; b < kWidth / 8; ++b) same = same && ours[b] == uint8_t(~row[b]);
        } else {
            for (uint32_t x = 0; x < kWidth; ++x)
                same = same && ours[3 * x] == row[3 * x + 2] && ours[3 * x + 1] == row[3 * x + 1] &&
                    ours[3 * x + 2] == row[3 * x];
        }
    }
    return same;
}

long PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

int BigPages() {
    const std::string fax = WritePage({"big_bilevel", COMPRESSION_CCITTFAX4, 1, true, 0}, 30000, 30000);
    const std::string rgb = WritePage({"big_rgb", COMPRESSION_NONE, 1, false, 0}, 20000, 20000);
    std::printf("written; peak RSS %ld MiB\n", PeakRssMiB());
    for (const std::string& path : {fax, rgb}) {
        TIEBitmap bitmap;
        bitmap.SetLocation(ieFile);
        bitmap.SetFileThreshold(0);
        const bool ok = LoadCorvane(path, bitmap);
        std::printf("%s: %s %d x %d, location %s, peak RSS %ld MiB\n", path.c_str(), ok ? "loaded" : "ABORTED",
                    bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetLocation() == ieFile ? "file" : "memory",
                    PeakRssMiB());
    }
    std::remove(fax.c_str());
    std::remove(rgb.c_str());
    rmdir(PageDir().c_str());
    return 0;
}

// The console report, and the CPU time of each run kept (the median when runs are repeated) for
// the table of ratios printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            const std::string key = r.run_name.function_name + "/" + r.run_name.args;
            if (median || !fMedian[key]) {
                fCpuMs[key] = r.GetAdjustedCPUTime();
                fRealMs[key] = r.GetAdjustedRealTime();
                const auto process = r.counters.find("process_cpu_ms");
                if (process != r.counters.end()) fProcessMs[key] = process->second.value;
            }
            fMedian[key] = fMedian[key] || median;
        }
    }
    // Judged by wall time: ours against libtiff reading every row into one row buffer (one
    // thread either way for libtiff), the ratio at most 1.0; beside it our calling thread's CPU
    // time, the whole process's (which counts the threads a large page is decoded on) and
    // libtiff's wall time into a page image.
    void PrintRatios() const {
        std::printf(
            "\n| page | ours wall ms | libtiff, one row buffer, wall ms | ours / libtiff, wall | ours, calling thread "
            "CPU ms | ours, process CPU ms | libtiff, into a page image, wall ms | target 1.0 "
            "|\n|---|---|---|---|---|---|---|---|\n");
        for (size_t i = 0; i < std::size(kPages); ++i) {
            const std::string arg = "/" + std::to_string(i);
            const double rows = FindReal("BM_LibTiffScanlines" + arg), image = FindReal("BM_LibTiffIntoImage" + arg);
            if (rows <= 0 || image <= 0) continue;
            const double ours = FindReal("BM_Corvane" + arg);
            if (ours <= 0) {
                std::printf("| %s | not decoded | %.1f | | | | %.1f | |\n", kPages[i].Name, rows, image);
                continue;
            }
            const double ratio = ours / rows;
            std::printf("| %s | %.1f | %.1f | %.2f | %.1f | %.1f | %.1f | %s |\n", kPages[i].Name, ours, rows, ratio,
                        Find("BM_Corvane" + arg), FindProcess("BM_Corvane" + arg), image,
                        ratio <= 1.0 ? "met" : "missed");
        }
    }

private:
    double Find(const std::string& key) const {
        const auto it = fCpuMs.find(key);
        return it == fCpuMs.end() ? 0.0 : it->second;
    }
    double FindReal(const std::string& key) const {
        const auto it = fRealMs.find(key);
        return it == fRealMs.end() ? 0.0 : it->second;
    }
    double FindProcess(const std::string& key) const {
        const auto it = fProcessMs.find(key);
        return it == fProcessMs.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> fCpuMs;
    std::map<std::string, double> fRealMs;
    std::map<std::string, double> fProcessMs;
    std::map<std::string, bool> fMedian;
};

} // namespace

int main(int argc, char** argv) {
    IEInstallDefaultCodecs();
    if (argc > 1 && std::strcmp(argv[1], "--big-pages") == 0) return BigPages();
    for (int i = 0; i < int(std::size(kPages)); ++i) {
        gSame[i] = SamePixels(i);
        if (!gSame[i]) std::fprintf(stderr, "%s: the pixels differ from libtiff's\n", kPages[i].Name);
    }
    RegisterPages();
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    for (const std::string& path : gPaths)
        if (!path.empty()) std::remove(path.c_str());
    rmdir(PageDir().c_str());
    return 0;
}
