// JPEG decoding of 24-megapixel photograph-like files: our reader at full and eighth size, beside
// libjpeg-turbo's djpeg and ImageMagick's convert on the same file. Three files: a grainy baseline
// one (about 2.4 bits per pixel, as dense as a camera's fine setting), a smooth one (under 1 bit
// per pixel) and the grainy picture written progressive, whose scans are all read before the
// first row. The gain of eighth-size decoding depends on the density, because the entropy-coded
// data must be read whole at any scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "formats/jpeg/jpegfilt.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace {

using namespace corvane;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct TBenchFile {
    const char* Name;
    const char* Path;
    int Grain; // amplitude of the per-pixel noise
    bool Progressive;
};
const TBenchFile kFiles[] = {
    {"grainy", "/tmp/corvane-bench-24mp.jpg", 32, false},
    {"smooth", "/tmp/corvane-bench-24mp-smooth.jpg", 3, false},
    {"progressive", "/tmp/corvane-bench-24mp-progressive.jpg", 32, true},
};

// The real ImageMagick binary, not a wrapper that may stand before it on the path.
std::string ConvertCommand() {
    for (const char* c : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
        if (std::filesystem::exists(c)) return c;
    return "convert";
}

// Soft shading, edges and fine grain, so that the entropy data is about as dense as a camera's.
void SyntheticRow(int y, int grain, std::vector<uint8_t>& row) {
    for (int x = 0; x < kWidth; ++x) {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        const double shade = 0.5 + 0.5 * std::sin(x * 0.0031 + std::cos(y * 0.0023) * 3.0);
        const bool edge = ((x / 97) + (y / 131)) % 2 == 0;
        for (int c = 0; c < 3; ++c) {
            double v = 40 + 150 * shade + (edge ? 30 : 0) + c * 12.0 * std::sin(y * 0.01 + c);
            v += double((h >> (c * 8)) % unsigned(grain)) - grain / 2.0;
            row[size_t(x) * 3 + size_t(c)] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
    }
}

void MakeBenchFile(const TBenchFile& file) {
    if (std::filesystem::exists(file.Path)) return;
    const std::string partial = std::string(file.Path) + ".part";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) return;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (file.Progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        SyntheticRow(int(cinfo.next_scanline), file.Grain, row);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
    std::filesystem::rename(partial, file.Path);
}

// Seconds per iteration of each benchmark, for the comparison printed at the end.
std::map<std::string, double> gSeconds;

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    const TBenchFile& file = kFiles[state.range(0)];
    MakeBenchFile(file);
    state.SetLabel(file.Name);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body(file.Path);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gSeconds[std::string(file.Name) + " " + name] = total / double(state.iterations());
}

void Decode(benchmark::State& state, const char* path, TIOJPEGScale scale, int expectedWidth) {
    TFileStream stream(path);
    TIOParamsVals params;
    params.JPEG_Scale = scale;
    TIEBitmap bitmap;
    bool aborting = false;
    TProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadJPegStream(stream, bitmap, params, progress, false);
    if (aborting || bitmap.GetWidth() != expectedWidth) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bitmap.GetScanLine(0));
}

void BM_ReadJPegStream_Full(benchmark::State& state) {
    Timed(state, "full", [&](const char* path) { Decode(state, path, ioJPEG_FULLSIZE, kWidth); });
}

void BM_ReadJPegStream_Eighth(benchmark::State& state) {
    Timed(state, "eighth", [&](const char* path) { Decode(state, path, ioJPEG_EIGHTH, kWidth / 8); });
}

void RunCommand(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_Djpeg(benchmark::State& state) {
    Timed(state, "djpeg",
          [&](const char* path) { RunCommand(state, std::string("djpeg -bmp -outfile /dev/null ") + path); });
}

void BM_ImageMagickConvert(benchmark::State& state) {
    Timed(state, "convert",
          [&](const char* path) { RunCommand(state, ConvertCommand() + " " + path + " ppm:/dev/null"); });
}

#define CORVANE_JPEG_BENCH(fn) \
    BENCHMARK(fn)->DenseRange(0, int(std::size(kFiles)) - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)
CORVANE_JPEG_BENCH(BM_ReadJPegStream_Full);
CORVANE_JPEG_BENCH(BM_ReadJPegStream_Eighth);
CORVANE_JPEG_BENCH(BM_Djpeg);
CORVANE_JPEG_BENCH(BM_ImageMagickConvert);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const TBenchFile& file : kFiles) {
        const std::string n = std::string(file.Name) + " ";
        auto ratio = [&n, &file](const char* a, const char* b) {
            if (gSeconds.count(n + a) && gSeconds.count(n + b) && gSeconds[n + b] > 0)
                std::printf("%s: %-6s / %-7s = %.3f\n", file.Name, a, b, gSeconds[n + a] / gSeconds[n + b]);
        };
        if (std::filesystem::exists(file.Path))
            std::printf("%s: %.2f bits per pixel\n", file.Name,
                        8.0 * double(std::filesystem::file_size(file.Path)) / (double(kWidth) * kHeight));
        ratio("full", "djpeg");
        ratio("full", "convert");
        ratio("full", "eighth");
    }
    return 0;
}
