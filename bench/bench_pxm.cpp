// Portable pixmap decoding against a plain read of the same file, in this process and as whole
// processes (corvane-info against cat and a one-block dd), and the text pixmap against netpbm's
// pnmtopnm.
// The files are written to /tmp by this program: a 4000 x 3000 P6 and P5, a 2000 x 1500 P3 and a
// one-pixel P5 that shows what starting the process costs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "formats/pnm/iepxm.h"

using namespace corvane;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kTextWidth = 2000;
constexpr int kTextHeight = 1500;

// Smooth gradients with a little deterministic noise, as a photograph has.
uint8_t Sample(int x, int y, int c, uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    const int n = int(seed >> 29);
    return uint8_t(c == 0 ? x * 255 / kWidth + n : c == 1 ? y * 255 / kHeight + n : (x + y) / 28 + n);
}

std::string Binary(int samples) {
    std::string v = std::string(samples == 3 ? "P6" : "P5") + "\n# bench\n" + std::to_string(kWidth) + " " +
        std::to_string(kHeight) + "\n255\n";
    uint32_t seed = 12345;
    v.reserve(v.size() + size_t(kWidth) * kHeight * samples);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < samples; ++c) v.push_back(char(Sample(x, y, c, seed)));
    return v;
}

std::string Text() {
    std::string v = "P3\n" + std::to_string(kTextWidth) + " " + std::to_string(kTextHeight) + "\n255\n";
    uint32_t seed = 777;
    for (int y = 0; y < kTextHeight; ++y) {
        for (int x = 0; x < kTextWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                v += std::to_string(Sample(x, y, c, seed));
                v += (x * 3 + c) % 17 == 16 ? '\n' : ' ';
            }
        v += '\n';
    }
    return v;
}

std::string WriteFixture(const char* name, const std::string& bytes) {
    const std::string path = std::string("/tmp/") + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Written when the program starts, before any measurement.
std::string gFileP6, gFileP5, gFileP3, gFileTiny;

void PlainRead(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        TFileStream s(path);
        // Left uninitialised, as the decoder's image is: the read alone fills the pages.
        const int64_t size = s.GetSize();
        std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(size)]);
        s.ReadBuffer(buf.get(), size);
        benchmark::DoNotOptimize(buf.get());
    }
}

// The same read into a buffer of huge pages, as the image store gives a large image its pixels.
void PlainReadHugePages(benchmark::State& state, const std::string& path) {
    constexpr size_t kHugePage = size_t(2) << 20;
    for (auto _ : state) {
        TFileStream s(path);
        const int64_t size = s.GetSize();
        const size_t bytes = (static_cast<size_t>(size) + kHugePage - 1) & ~(kHugePage - 1);
        std::unique_ptr<uint8_t, decltype(&std::free)> buf(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, bytes)),
                                                           &std::free);
        madvise(buf.get(), bytes, MADV_HUGEPAGE);
        s.ReadBuffer(buf.get(), size);
        benchmark::DoNotOptimize(buf.get());
    }
}

void Decode(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        TFileStream s(path);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        PXMReadStream(s, bitmap, params, progress, false);
        if (aborting) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(bitmap.GetScanLine(0));
    }
}

void Process(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("cannot run: " + command).c_str());
            break;
        }
    }
}

std::string CorvaneInfo(const std::string& path) { return std::string(CORVANE_INFO_EXE) + " '" + path + "'"; }
std::string Cat(const std::string& path) { return "cat '" + path + "'"; }
// The whole file in one read into one buffer, as the decoder needs it in memory at once.
std::string Dd(const std::string& path) {
    return "dd if='" + path + "' of=/dev/null bs=" + std::to_string(TFileStream(path).GetSize()) + " count=1";
}
std::string Pnmtopnm(const std::string& path) { return "pnmtopnm '" + path + "'"; }

void BM_PlainReadP6(benchmark::State& s) { PlainRead(s, gFileP6); }
void BM_PlainReadHugePagesP6(benchmark::State& s) { PlainReadHugePages(s, gFileP6); }
void BM_DecodeP6(benchmark::State& s) { Decode(s, gFileP6); }
void BM_PlainReadP5(benchmark::State& s) { PlainRead(s, gFileP5); }
void BM_PlainReadHugePagesP5(benchmark::State& s) { PlainReadHugePages(s, gFileP5); }
void BM_DecodeP5(benchmark::State& s) { Decode(s, gFileP5); }
void BM_CatProcessP6(benchmark::State& s) { Process(s, Cat(gFileP6)); }
void BM_DdProcessP6(benchmark::State& s) { Process(s, Dd(gFileP6)); }
void BM_CorvaneInfoProcessP6(benchmark::State& s) { Process(s, CorvaneInfo(gFileP6)); }
void BM_CatProcessP5(benchmark::State& s) { Process(s, Cat(gFileP5)); }
void BM_DdProcessP5(benchmark::State& s) { Process(s, Dd(gFileP5)); }
void BM_CorvaneInfoProcessP5(benchmark::State& s) { Process(s, CorvaneInfo(gFileP5)); }
// The process's own start: loading its libraries, with a one-pixel file.
void BM_CorvaneInfoProcessTiny(benchmark::State& s) { Process(s, CorvaneInfo(gFileTiny)); }
void BM_DecodeP3(benchmark::State& s) { Decode(s, gFileP3); }
void BM_CorvaneInfoProcessP3(benchmark::State& s) { Process(s, CorvaneInfo(gFileP3)); }
void BM_PnmtopnmProcessP3(benchmark::State& s) { Process(s, Pnmtopnm(gFileP3)); }

} // namespace

BENCHMARK(BM_PlainReadP6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadHugePagesP6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeP6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadP5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadHugePagesP5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeP5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatProcessP6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdProcessP6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CorvaneInfoProcessP6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatProcessP5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdProcessP5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CorvaneInfoProcessP5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CorvaneInfoProcessTiny)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeP3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CorvaneInfoProcessP3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmtopnmProcessP3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // A fixed threshold keeps the allocator from recycling the plain read's buffer between
    // iterations once it has seen it freed: both sides then write into fresh pages, as a first
    // load does.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    gFileP6 = WriteFixture("corvane-bench-4000x3000.ppm", Binary(3));
    gFileP5 = WriteFixture("corvane-bench-4000x3000.pgm", Binary(1));
    gFileP3 = WriteFixture("corvane-bench-2000x1500-text.ppm", Text());
    gFileTiny = WriteFixture("corvane-bench-1x1.pgm", std::string("P5 1 1 255\n", 11) + '\x80');
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(gFileP6.c_str());
    std::remove(gFileP5.c_str());
    std::remove(gFileP3.c_str());
    std::remove(gFileTiny.c_str());
    return 0;
}
