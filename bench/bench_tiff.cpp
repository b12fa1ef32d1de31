// TIFF decoding against libtiff reading the same files into rows (TIFFReadScanline, into one row
// buffer and into a page image), and uncompressed strips against a plain read of the file. The 12-megapixel pages are written to
// /tmp by libtiff itself: RGB with LZW (with and without the horizontal predictor), PackBits
// and no compression, and a bilevel Group 4 page.
//
// `bench_tiff --big-pages` instead writes a 30000 x 30000 bilevel (Group 4) and a 20000 x 20000
// RGB (uncompressed) page, loads each into an image kept in a temporary file, and prints the
// process's peak resident memory.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    row.assign((width + 7) / 8, 0);   // min-is-white: 0 is white
    const uint32_t line = y % 40;
    if (line >= 28) return;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t word = (x / 9 + y / 40 * 7) % 11;
        const bool ink = word < 8 && ((x * 7 + line * 3) % 13 < 3 || line % 9 == 0);
        if (ink) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

std::string WritePage(const char* name, uint16_t compression, uint16_t predictor, bool bilevel, uint32_t width,
                      uint32_t height) {
    const std::string path = std::string("/tmp/corvane_bench_") + name + ".tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (predictor > 1) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bilevel ? height : TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> row;
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        if (bilevel) TextRow(y, width, row);
        else PhotoRow(y, width, height, seed, row);
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
    return path;
}

struct TPage {
    const char* Name;
    uint16_t Compression;
    uint16_t Predictor;
    bool Bilevel;
};
const TPage kPages[] = {
    {"lzw", COMPRESSION_LZW, 1, false},     {"lzw_predictor", COMPRESSION_LZW, 2, false},
    {"packbits", COMPRESSION_PACKBITS, 1, false}, {"none", COMPRESSION_NONE, 1, false},
    {"g4", COMPRESSION_CCITTFAX4, 1, true},
};

const std::string& PagePath(int i) {
    static std::string paths[std::size(kPages)];
    if (paths[i].empty()) paths[i] = WritePage(kPages[i].Name, kPages[i].Compression, kPages[i].Predictor,
                                               kPages[i].Bilevel, kWidth, kHeight);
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

void BM_Corvane(benchmark::State& state) {
    const std::string& path = PagePath(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TIEBitmap bitmap;
        bitmap.SetLocation(ieMemory);
        if (!LoadCorvane(path, bitmap)) state.SkipWithError("abort");
        benchmark::DoNotOptimize(bitmap.GetScanLine(0));
    }
    state.SetLabel(kPages[state.range(0)].Name);
}

void BM_LibTiffScanlines(benchmark::State& state) {
    const std::string& path = PagePath(static_cast<int>(state.range(0)));
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
        uint32_t h = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, row.data(), y, 0);
        benchmark::DoNotOptimize(row.data());
        TIFFClose(t);
    }
    state.SetLabel(kPages[state.range(0)].Name);
}

// The same, each scanline read straight into the rows of a freshly allocated page image (as a
// viewer must hold one): the like-for-like figure for a reader that fills an image.
void BM_LibTiffIntoImage(benchmark::State& state) {
    const std::string& path = PagePath(static_cast<int>(state.range(0)));
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        const size_t rowLen = static_cast<size_t>(TIFFScanlineSize(t));
        uint32_t h = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        uint8_t* image = static_cast<uint8_t*>(std::calloc(rowLen * h, 1));
        for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, image + rowLen * y, y, 0);
        benchmark::DoNotOptimize(image);
        std::free(image);
        TIFFClose(t);
    }
    state.SetLabel(kPages[state.range(0)].Name);
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = PagePath(3);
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

BENCHMARK(BM_Corvane)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTiffScanlines)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTiffIntoImage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Both decoders must agree on every page before their times mean anything.
bool SamePixels(int i) {
    const std::string& path = PagePath(i);
    TIEBitmap bitmap;
    bitmap.SetLocation(ieMemory);
    if (!LoadCorvane(path, bitmap)) return false;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    bool same = true;
    for (int y = 0; y < bitmap.GetHeight() && same; ++y) {
        TIFFReadScanline(t, row.data(), uint32_t(y), 0);
        const uint8_t* ours = bitmap.GetScanLine(y);
        if (kPages[i].Bilevel) {
            // min-is-white data: a set bit is black; the image keeps 1 for white.
            for (uint32_t b = 0; b < kWidth / 8; ++b) same = same && ours[b] == uint8_t(~row[b]);
        } else {
            for (uint32_t x = 0; x < kWidth; ++x)
                same = same && ours[3 * x] == row[3 * x + 2] && ours[3 * x + 1] == row[3 * x + 1] &&
                       ours[3 * x + 2] == row[3 * x];
        }
    }
    TIFFClose(t);
    return same;
}

long PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

int BigPages() {
    const std::string fax = WritePage("big_bilevel", COMPRESSION_CCITTFAX4, 1, true, 30000, 30000);
    const std::string rgb = WritePage("big_rgb", COMPRESSION_NONE, 1, false, 20000, 20000);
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
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    IEInstallDefaultCodecs();
    if (argc > 1 && std::strcmp(argv[1], "--big-pages") == 0) return BigPages();
    for (int i = 0; i < int(std::size(kPages)); ++i)
        if (!SamePixels(i)) std::fprintf(stderr, "%s: the pixels differ from libtiff's\n", kPages[i].Name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
