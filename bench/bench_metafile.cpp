// A metafile of 10,000 records (shapes, lines, curves, text, object changes) rendered at
// 1000 x 1000 through the Qt painter, and the record walk alone; and the hostile ones: 200,000
// objects created and never deleted, a polygon of 2 million points on a 95 x 95 picture (EMF
// and WMF), each with the memory one rendering adds to the process at its peak.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/metafile/metafile.h"
#include "platform/qt/qtmetafile.h"
#include "tests/unit/metafiletestutil.h"

using namespace corvane;
using namespace corvane::mftest;

namespace {

constexpr int kSide = 1000;
constexpr int kGroups = 1000; // ten records each

std::vector<uint8_t> TenThousandRecords() {
    TEmf e;
    std::vector<uint8_t> font;
    Put32(font, 3);
    Put32(font, uint32_t(-14));
    Put32(font, 0);
    Put32(font, 0);
    Put32(font, 0);
    Put32(font, 400);
    Put32(font, 0);
    Put32(font, 0);
    const char16_t face[] = u"DejaVu Sans";
    for (size_t i = 0; i < 32; ++i) Put16(font, i < sizeof(face) / sizeof(face[0]) ? face[i] : 0);
    e.Raw(EMR_EXTCREATEFONTINDIRECTW, font);
    for (int g = 0; g < kGroups; ++g) {
        const int x = (g * 37) % (kSide - 120), y = (g * 53) % (kSide - 120);
        const int32_t color = int32_t(Rgb(uint8_t(g * 7), uint8_t(g * 13), uint8_t(g * 29)));
        e.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, color, 0});
        e.Rec(EMR_SELECTOBJECT, {1});
        e.Rec(EMR_CREATEPEN, {2, 0, 1 + g % 3, 0, int32_t(Rgb(0, 0, 0))});
        e.Rec(EMR_SELECTOBJECT, {2});
        e.Rec(EMR_RECTANGLE, {x, y, x + 60, y + 40});
        e.Rec(EMR_ELLIPSE, {x + 20, y + 20, x + 110, y + 90});
        e.Rec(EMR_POLYLINE16,
              {0, 0, 0, 0, 6, P16(x, y), P16(x + 30, y + 50), P16(x + 60, y), P16(x + 90, y + 50), P16(x + 100, y + 10),
               P16(x + 110, y + 60)}); // polyline
        e.Rec(EMR_POLYBEZIER16,
              {0, 0, 0, 0, 4, P16(x, y + 100), P16(x + 40, y), P16(x + 80, y + 120), P16(x + 110, y + 30)});
        e.Rec(EMR_SELECTOBJECT, {3});
        std::vector<uint8_t> t;
        for (int i = 0; i < 4; ++i) Put32(t, 0);
        Put32(t, 1);
        Put32(t, Float(1));
        Put32(t, Float(1));
        Put32(t, uint32_t(x));
        Put32(t, uint32_t(y + 60));
        Put32(t, 8);
        Put32(t, 76);
        Put32(t, 0);
        for (int i = 0; i < 5; ++i) Put32(t, 0);
        for (char16_t c : {u'L', u'a', u'b', u'e', u'l', u' ', u'4', u'2'}) Put16(t, c);
        e.Raw(EMR_EXTTEXTOUTW, t);
    }
    return e.Build(kSide, kSide, 8);
}

void BM_Metafile10kRecordsAt1000(benchmark::State& state) {
    IEInstallQtMetafileRasterizer();
    TMetafile mf;
    mf.Load(TenThousandRecords());
    std::vector<uint8_t> raster(size_t(kSide) * kSide * 3);
    for (auto _ : state) {
        std::fill(raster.begin(), raster.end(), uint8_t(255));
        // Drawn at 1001 x 1001 onto the 1000 x 1000 raster, as the import does.
        IERasterizeMetafile(mf, kSide + 1, kSide + 1, raster.data(), kSide, kSide, int64_t(kSide) * 3);
        benchmark::DoNotOptimize(raster.data());
    }
    TMetafileStats stats;
    TMetafileNullPainter painter;
    mf.Play(painter, kSide, kSide, &stats);
    state.counters["records"] = double(stats.Records);
}
BENCHMARK(BM_Metafile10kRecordsAt1000)->Unit(benchmark::kMillisecond);

void BM_Metafile10kRecordsWalkOnly(benchmark::State& state) {
    TMetafile mf;
    mf.Load(TenThousandRecords());
    TMetafileNullPainter painter;
    for (auto _ : state) mf.Play(painter, kSide, kSide);
}
BENCHMARK(BM_Metafile10kRecordsWalkOnly)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
    long value = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0) value = std::atol(line + n);
        std::fclose(f);
    }
    return value;
}

// Renders once: the peak resident size over the size before, in MiB. The peak is reset first
// (clear_refs 5), so earlier runs do not count.
double AddedPeakMiB(const TMetafile& mf, int side) {
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = StatusKiB("VmRSS:");
    std::vector<uint8_t> raster(size_t(side) * size_t(side) * 3, 255);
    IERasterizeMetafile(mf, side + 1, side + 1, raster.data(), side, side, int64_t(side) * 3);
    const long peak = StatusKiB("VmHWM:");
    return before < 0 || peak < 0 ? -1 : double(peak - before) / 1024.0;
}

void RenderHostile(benchmark::State& state, const std::vector<uint8_t>& bytes, int side) {
    IEInstallQtMetafileRasterizer();
    TMetafile mf;
    mf.Load(bytes);
    // Measured before the timed runs, whose freed memory the heap would keep.
    state.counters["peak_added_MiB"] = AddedPeakMiB(mf, side);
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    std::vector<uint8_t> raster(size_t(side) * size_t(side) * 3);
    for (auto _ : state) {
        std::fill(raster.begin(), raster.end(), uint8_t(255));
        IERasterizeMetafile(mf, side + 1, side + 1, raster.data(), side, side, int64_t(side) * 3);
        benchmark::DoNotOptimize(raster.data());
    }
}

void BM_MetafileWmf200kCreates(benchmark::State& state) { RenderHostile(state, WmfCreatesWithoutDeletes(200000), 100); }
BENCHMARK(BM_MetafileWmf200kCreates)->Unit(benchmark::kMillisecond);

void BM_MetafileEmfPolygon2MPointsAt95(benchmark::State& state) { RenderHostile(state, EmfLongPolygon(2000000), 95); }
BENCHMARK(BM_MetafileEmfPolygon2MPointsAt95)->Unit(benchmark::kMillisecond);

// The same count of points, none on the pixel of the one before: all reach the painter.
void BM_MetafileEmfZigzag2MPointsAt95(benchmark::State& state) {
    RenderHostile(state, EmfLongPolygon(2000000, true), 95);
}
BENCHMARK(BM_MetafileEmfZigzag2MPointsAt95)->Unit(benchmark::kMillisecond);

void BM_MetafileWmfPolyPolygon2MPointsAt95(benchmark::State& state) {
    RenderHostile(state, WmfLongPolyPolygon(2000000), 95);
}
BENCHMARK(BM_MetafileWmfPolyPolygon2MPointsAt95)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
