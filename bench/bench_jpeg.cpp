// JPEG decoding of a 24-megapixel photograph-like baseline file: our reader at full and eighth
// size, beside libjpeg-turbo's djpeg and ImageMagick's convert on the same file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "formats/jpeg/jpegfilt.h"
#include "imageio/ieutils.h"
#include "imageio/ioparams.h"
#include "platform/streams.h"

namespace {

using namespace corvane;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const char* const kBenchFile = "/tmp/corvane-bench-24mp.jpg";

// Soft shading, edges and fine grain, so that the entropy data is about as dense as a camera's.
void SyntheticRow(int y, std::vector<uint8_t>& row) {
    for (int x = 0; x < kWidth; ++x) {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        const double shade = 0.5 + 0.5 * std::sin(x * 0.0031 + std::cos(y * 0.0023) * 3.0);
        const bool edge = ((x / 97) + (y / 131)) % 2 == 0;
        for (int c = 0; c < 3; ++c) {
            double v = 40 + 150 * shade + (edge ? 30 : 0) + c * 12.0 * std::sin(y * 0.01 + c);
            v += double((h >> (c * 8)) & 0x1F) - 16.0;
            row[size_t(x) * 3 + size_t(c)] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
    }
}

void MakeBenchFile() {
    if (std::filesystem::exists(kBenchFile)) return;
    const std::string partial = std::string(kBenchFile) + ".part";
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
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        SyntheticRow(int(cinfo.next_scanline), row);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
    std::filesystem::rename(partial, kBenchFile);
}

// Seconds per iteration of each benchmark, for the comparison printed at the end.
std::map<std::string, double> gSeconds;

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    MakeBenchFile();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gSeconds[name] = total / double(state.iterations());
}

void Decode(benchmark::State& state, TIOJPEGScale scale, int expectedWidth) {
    TFileStream stream(kBenchFile);
    TIOParamsVals params;
    params.JPEG_Scale = scale;
    TIEBitmap bitmap;
    bool aborting = false;
    TProgressRec progress;
    progress.AbortFlag = &aborting;
    stream.SetPosition(0);
    ReadJPegStream(stream, bitmap, params, progress, false);
    if (aborting || bitmap.GetWidth() != expectedWidth) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bitmap.GetScanLine(0));
}

void BM_ReadJPegStream_Full(benchmark::State& state) {
    Timed(state, "full", [&] { Decode(state, ioJPEG_FULLSIZE, kWidth); });
}

void BM_ReadJPegStream_Eighth(benchmark::State& state) {
    Timed(state, "eighth", [&] { Decode(state, ioJPEG_EIGHTH, kWidth / 8); });
}

void RunCommand(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_Djpeg(benchmark::State& state) {
    Timed(state, "djpeg", [&] { RunCommand(state, std::string("djpeg -bmp -outfile /dev/null ") + kBenchFile); });
}

void BM_ImageMagickConvert(benchmark::State& state) {
    Timed(state, "convert", [&] { RunCommand(state, std::string("convert ") + kBenchFile + " ppm:/dev/null"); });
}

BENCHMARK(BM_ReadJPegStream_Full)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadJPegStream_Eighth)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char* a, const char* b) {
        if (gSeconds.count(a) && gSeconds.count(b) && gSeconds[b] > 0)
            std::printf("%-8s / %-8s = %.3f\n", a, b, gSeconds[a] / gSeconds[b]);
    };
    ratio("full", "djpeg");
    ratio("full", "convert");
    ratio("full", "eighth");
    return 0;
}
