// The pixel digest of corvane-info --digest over a 24-megapixel image, in the three stores a
// reader leaves: 24-bit rows (hashed as they stand), 8-bit gray and palette rows (expanded to
// blue, green, red first).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "image/iebitmap.h"
#include "tools/iedigest.h"

namespace {

using namespace corvane;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void BM_Digest(benchmark::State& state) {
    const TIEPixelFormat format = static_cast<TIEPixelFormat>(state.range(0));
    TIEBitmap bitmap;
    bitmap.SetLocation(ieMemory);
    bitmap.Allocate(kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bitmap.GetScanLine(y);
        for (int i = 0; i < bitmap.GetRowLen(); ++i) row[i] = uint8_t(i * 7 + y);
    }
    for (auto _ : state) benchmark::DoNotOptimize(IEBitmapDigest(bitmap));
    const int64_t bytes = int64_t(kWidth) * kHeight * 3;
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK(BM_Digest)->Arg(ie24RGB)->Arg(ie8g)->Arg(ie8p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
