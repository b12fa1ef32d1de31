// The base pieces every uncompressed read goes through, on a 4000 x 3000 picture: a fresh pixel
// block (made, filled once, freed), the 8-bit palette lookup against a plain copy of 24-bit rows
// into a fresh block, per pixel the same work an 8-bit and a 24-bit file cost, and the lookup
// alone into a block already in memory; and a file's rows into a fresh block by one read after
// its pages were zeroed side by side, against positioned reads in bands on a few threads whose
// first touches zero the pages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchutil.h"

#include "image/iepixelstore.h"
#include "image/iereadkit.h"

using namespace corvane;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr size_t kRow24 = size_t(kWidth) * 3;

void BM_FreshBlockFilled(benchmark::State& state) {
    const size_t size = kRow24 * kHeight;
    for (auto _ : state) {
        uint8_t* b = IEAllocPixelBlock(size);
        std::memset(b, 1, size);
        benchmark::DoNotOptimize(b);
        IEFreePixelBlock(b, size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Rows24Copied(benchmark::State& state) {
    std::vector<uint8_t> src(kRow24 * kHeight, 7);
    for (auto _ : state) {
        uint8_t* b = IEAllocPixelBlock(src.size());
        for (int y = 0; y < kHeight; ++y) std::memcpy(b + y * kRow24, src.data() + y * kRow24, kRow24);
        benchmark::DoNotOptimize(b);
        IEFreePixelBlock(b, src.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_Rows8Looked(benchmark::State& state) {
    std::vector<uint8_t> src(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    TRGB colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    const TIEPalette256 pal(colors, 256);
    for (auto _ : state) {
        uint8_t* b = IEAllocPixelBlock(kRow24 * kHeight);
        for (int y = 0; y < kHeight; ++y)
            IEIndicesToBGR(src.data() + size_t(y) * kWidth, 8, kWidth, pal, b + y * kRow24);
        benchmark::DoNotOptimize(b);
        IEFreePixelBlock(b, kRow24 * kHeight);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// The lookup alone: the same rows into a block whose pages are already there.
void BM_Rows8LookedWarm(benchmark::State& state) {
    std::vector<uint8_t> src(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    TRGB colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    const TIEPalette256 pal(colors, 256);
    std::vector<uint8_t> out(kRow24 * kHeight, 1);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            IEIndicesToBGR(src.data() + size_t(y) * kWidth, 8, kWidth, pal, out.data() + y * kRow24);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

std::string gRowsFile; // written when the program starts

void RowsIntoFreshBlock(benchmark::State& state, bool banded) {
    const size_t size = kRow24 * kHeight;
    for (auto _ : state) {
        TFileStream s(gRowsFile);
        uint8_t* b = nullptr;
        if (banded) {
            const TIENoPrefaultScope leaveThePages;
            b = IEAllocPixelBlock(size);
        } else {
            b = IEAllocPixelBlock(size);
        }
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        if (banded)
            IEReadRowsContiguous(s, b, kHeight, int64_t(kRow24), int64_t(kRow24), progress);
        else
            IEReadPadded(s, b, int64_t(size));
        benchmark::DoNotOptimize(b);
        IEFreePixelBlock(b, size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_FileRowsOneRead(benchmark::State& state) { RowsIntoFreshBlock(state, false); }
void BM_FileRowsInBands(benchmark::State& state) { RowsIntoFreshBlock(state, true); }

} // namespace

BENCHMARK(BM_FreshBlockFilled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rows24Copied)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rows8Looked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rows8LookedWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileRowsOneRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileRowsInBands)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::vector<uint8_t> rows(kRow24 * kHeight);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 131 + i / 12000);
    gRowsFile = bench::WriteBenchFile("corvane-bench-rows.bin", rows);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(gRowsFile.c_str());
    return 0;
}
