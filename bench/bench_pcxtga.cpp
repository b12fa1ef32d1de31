// PCX and Targa decoding of 4000 x 3000 files against ImageMagick's decoder on the same files,
// and uncompressed Targa against a plain read. The files are written to /tmp by this program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "formats/tga/ietgafil.h"
#include "formats/pcx/pcxfilter.h"

using namespace corvane;
using namespace corvane::bench;

namespace {

// Builds three files in memory from synthetic pixels, writes them to disk and times the PCX and
// Targa readers on them beside an external convert command. DrawingPixels feeds both run-length
// encoders and PhotoPixels the uncompressed Targa; all pixels are held top row first as blue,
// green, red. The encoders here are the only source of test data, so a change to them changes what
// every benchmark measures. main sets the three global paths before the benchmarks run and deletes
// the files after them.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

void PutU16(std::vector<uint8_t>& v, uint32_t x) {
    // Low byte first, as both formats store their numbers: 4000, or 0x0FA0, becomes A0 0F. Bits
    // above the sixteenth are dropped.
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// A picture as drawing programs make them: runs of 1 to 60 pixels of one colour with stretches
// of detail between them. Blue, green, red.
std::vector<uint8_t> DrawingPixels() {
    // The seed is local and fixed, so both callers get identical pixels and the PCX and the
    // run-length Targa hold the same picture.
    std::vector<uint8_t> px;
    px.reserve(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 777;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // Skips the low eight bits, which repeat soonest in this kind of generator; the result
        // lies in 0 to n - 1.
        return (seed >> 8) % n;
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth;) {
            // Clipping to the rest of the row keeps a run from spilling into the next one and
            // makes x end exactly at kWidth.
            const int n = std::min<int>(1 + int(rnd(60)), kWidth - x);
            const bool detail = rnd(4) == 0;
            // The colour is taken once, at the start of the run, and holds for all its pixels.
            // Short neighbouring runs can share it: starts at x = 0 and x = 5 give the same
            // values, so the encoders may find repeats longer than 60.
            const uint8_t b = uint8_t(y / 12 + x / 16), g = uint8_t(x / 20), r = uint8_t(200 - y / 16);
            for (int i = 0; i < n; ++i) {
                // A detail stretch draws a new value for each pixel, which breaks up the repeats
                // in blue and green; red stays constant, so its PCX plane still compresses well
                // there.
                const uint8_t d = detail ? uint8_t(rnd(256)) : 0;
                px.insert(px.end(), {uint8_t(b ^ d), uint8_t(g + d), uint8_t(r)});
            }
            x += n;
        }
    return px;
}

// A photograph-like picture: smooth gradients with a little noise.
std::vector<uint8_t> PhotoPixels() {
    std::vector<uint8_t> px;
    px.reserve(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t n = uint8_t(seed >> 29);
            px.insert(px.end(),
                      {uint8_t(x * 255 / kWidth + n), uint8_t(y * 255 / kHeight + n), uint8_t((x + y) / 28 + n)});
        }
    return px;
}

// PCX run-length coding of one plane line: runs up to 63, bytes from 0xC0 on always as runs.
void PcxEncodeLine(const uint8_t* src, int n, std::vector<uint8_t>& out) {
    for (int i = 0; i < n;) {
        int run = 1;
        while (i + run < n && run < 63 && src[i + run] == src[i]) ++run;
        // The two top bits mark a count byte and the low six hold the count, hence the limit of
        // 63. A single byte from 0xC0 on would be read as a count, so it needs one of its own: a
        // lone C8 becomes C1 C8. A hundred equal bytes v become FF v E5 v, that is 63 and 37.
        if (run > 1 || src[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
        out.push_back(src[i]);
        i += run;
    }
}

std::vector<uint8_t> MakePcx24() {
    const std::vector<uint8_t> px = DrawingPixels();
    std::vector<uint8_t> v = {10, 5, 1, 8};
    // The window holds inclusive corners, so the right and bottom edges are 3999 and 2999, not the
    // size.
    for (uint32_t f : {0u, 0u, uint32_t(kWidth - 1), uint32_t(kHeight - 1), 300u, 300u}) PutU16(v, f);
    // The resizes pad with zeros up to fixed offsets: the plane count must land at byte 65, the
    // bytes per plane line at 66, and the line data must start at byte 128.
    v.resize(65, 0);
    v.push_back(3);
    PutU16(v, kWidth);
    v.resize(128, 0);
    std::vector<uint8_t> plane(kWidth);
    for (int y = 0; y < kHeight; ++y)
        for (int p = 0; p < 3; ++p) { // red, green, blue lines
            // The pixels are stored blue first while the planes go out red first, so plane 0 takes
            // offset 2 and plane 2 takes offset 0.
            for (int x = 0; x < kWidth; ++x) plane[size_t(x)] = px[(size_t(y) * kWidth + x) * 3 + size_t(2 - p)];
            // Encoding each plane line by itself ends every run at the line's end.
            PcxEncodeLine(plane.data(), kWidth, v);
        }
    return v;
}

std::vector<uint8_t> TgaHeader(uint8_t type) {
    // The zero first byte says that no identification field follows, so the pixel data begins
    // right after these 18 bytes.
    std::vector<uint8_t> v = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutU16(v, kWidth);
    PutU16(v, kHeight);
    v.push_back(24);
    // This bit puts the origin at the top left, matching the row order of the pixel buffers;
    // without it the picture would be read bottom up.
    v.push_back(0x20);
    return v;
}

std::vector<uint8_t> MakeTgaRle() {
    const std::vector<uint8_t> px = DrawingPixels();
    std::vector<uint8_t> v = TgaHeader(10);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = px.data() + size_t(y) * kWidth * 3;
        for (int x = 0; x < kWidth;) {
            int run = 1;
            while (x + run < kWidth && run < 128 && std::equal(row + x * 3, row + x * 3 + 3, row + (x + run) * 3))
                ++run;
            if (run > 1) {
                // The high bit marks a repeat packet and the low seven bits hold the count less
                // one, so 128 pixels fit: a run of 5 is written as 84 and one pixel.
                v.push_back(uint8_t(0x80 | (run - 1)));
                v.insert(v.end(), row + x * 3, row + x * 3 + 3);
                x += run;
                continue;
            }
            // A raw packet grows until a pixel equals the one before it. For A B C C C it takes A
            // B C, header 02, and the remaining two C become a repeat packet, header 81. It holds
            // at least one pixel, so x always advances.
            int raw = 1;
            while (x + raw < kWidth && raw < 128 &&
                   !std::equal(row + (x + raw) * 3, row + (x + raw) * 3 + 3, row + (x + raw - 1) * 3))
                ++raw;
            v.push_back(uint8_t(raw - 1));
            v.insert(v.end(), row + x * 3, row + (x + raw) * 3);
            x += raw;
        }
    }
    return v;
}

std::vector<uint8_t> MakeTgaRaw() {
    std::vector<uint8_t> v = TgaHeader(2);
    const std::vector<uint8_t> px = PhotoPixels();
    // The buffer already has Targa's byte order and row order, so it is appended unchanged.
    v.insert(v.end(), px.begin(), px.end());
    return v;
}

std::string gPcx, gTgaRle, gTgaRaw;

void DecodePcx(benchmark::State& state, const std::string& path) {
    DecodeLoop(state, path, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TProgressRec& pr) {
        // The whole stream size is passed as the length of the PCX data, since the file holds
        // nothing else.
        ReadPcxStream(s, b, p, s.GetSize(), pr, false);
    });
}

void DecodeTga(benchmark::State& state, const std::string& path) {
    DecodeLoop(state, path, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TProgressRec& pr) {
        // The reader needs somewhere to put a mask; this one is fresh for each decode and freed
        // with it.
        std::unique_ptr<TIEMask> mask;
        ReadTGAStream(s, b, p, pr, false, mask, false);
    });
}

void ImageMagick(benchmark::State& state, const std::string& path) {
    // The ppm: prefix names the output format, which /dev/null has no extension to tell.
    RunCommand(state, "convert '" + path + "' ppm:/dev/null");
}

void BM_PcxRle24_Decode(benchmark::State& s) { DecodePcx(s, gPcx); }
void BM_PcxRle24_ImageMagick(benchmark::State& s) { ImageMagick(s, gPcx); }
void BM_TgaRle24_Decode(benchmark::State& s) { DecodeTga(s, gTgaRle); }
void BM_TgaRle24_ImageMagick(benchmark::State& s) { ImageMagick(s, gTgaRle); }
void BM_TgaRaw24_PlainRead(benchmark::State& s) { PlainRead(s, gTgaRaw); }
void BM_TgaRaw24_Decode(benchmark::State& s) { DecodeTga(s, gTgaRaw); }
void BM_TgaRaw24_ImageMagick(benchmark::State& s) { ImageMagick(s, gTgaRaw); }

} // namespace

BENCHMARK(BM_PcxRle24_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
// The work happens in a child process, so wall time is the figure that counts. Five iterations are
// fixed here, while the in-process readers let the library choose their number.
BENCHMARK(BM_PcxRle24_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TgaRle24_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRle24_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TgaRaw24_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRaw24_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRaw24_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    gPcx = WriteBenchFile("corvane-bench-24.pcx", MakePcx24());
    gTgaRle = WriteBenchFile("corvane-bench-rle24.tga", MakeTgaRle());
    gTgaRaw = WriteBenchFile("corvane-bench-24.tga", MakeTgaRaw());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& f : {gPcx, gTgaRle, gTgaRaw}) std::remove(f.c_str());
    return 0;
}
