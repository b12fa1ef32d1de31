// BMP decoding against a plain read of the same file and against ImageMagick's decoder.
// The files are written to /tmp by this program: a 24-bit 4000 x 3000 bitmap, an RLE8 bitmap
// of the same size, and uncompressed 8-bit (palette) and 32-bit ones, whose rows are converted
// (in bands on a few threads, the file viewed in memory: wall time is the figure).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "formats/bmp/bmpfilt.h"

using namespace corvane;
using namespace corvane::bench;

namespace {

// Shared by all the makers below. Rows come to 12000, 4000 and 16000 bytes at 24, 8 and 32 bits,
// each a multiple of four, so at this width the padding loops add nothing; another width may need
// them.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// BMP numbers are little-endian whatever the host: 0x1234 goes out as 34 12, and bits above the
// sixteenth are dropped.
void PutU16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    PutU16(v, x & 0xFFFF);
    PutU16(v, x >> 16);
}

std::vector<uint8_t> Headers(int bitCount, uint32_t compression, uint32_t imageSize, int paletteSize) {
    std::vector<uint8_t> v;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and four bytes per
    // palette entry: 54 without a palette, 1078 with 256 entries.
    const uint32_t offset = 14 + 40 + 4 * paletteSize;
    v.push_back('B');
    v.push_back('M');
    PutU32(v, offset + imageSize);
    PutU32(v, 0);
    PutU32(v, offset);
    PutU32(v, 40);
    PutU32(v, kWidth);
    PutU32(v, kHeight);
    PutU16(v, 1);
    PutU16(v, bitCount);
    PutU32(v, compression);
    PutU32(v, imageSize);
    PutU32(v, 3780);
    PutU32(v, 3780);
    PutU32(v, paletteSize);
    PutU32(v, 0);
    // Entries go out as blue, green, red and a spare byte, each cut to eight bits: entry 100 is
    // 100, 155, 188, because 700 wraps.
    for (int i = 0; i < paletteSize; ++i) {
        v.push_back(uint8_t(i));
        v.push_back(uint8_t(255 - i));
        v.push_back(uint8_t(i * 7));
        v.push_back(0);
    }
    return v;
}

// A photograph-like 24-bit picture: smooth gradients with a little deterministic noise.
std::vector<uint8_t> Make24() {
    const uint32_t rowLen = ((kWidth * 24 + 31) / 32) * 4;
    std::vector<uint8_t> v = Headers(24, 0, rowLen * kHeight, 0);
    // A fixed seed makes the same bytes on every run, so timings stay comparable.
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top three bits give noise from 0 to 7. Added to the gradient it may pass 255 and
            // wrap: 254 + 7 is stored as 5.
            const uint8_t n = uint8_t(seed >> 29);
            v.push_back(uint8_t(x * 255 / kWidth + n));
            v.push_back(uint8_t(y * 255 / kHeight + n));
            v.push_back(uint8_t((x + y) / 28 + n));
        }
        for (uint32_t p = kWidth * 3; p < rowLen; ++p) v.push_back(0);
    }
    return v;
}

// The 24-bit picture's pattern as 8-bit indices or as 32-bit blue, green, red and a spare byte.
std::vector<uint8_t> MakeUncompressed(int bits) {
    const uint32_t rowLen = ((kWidth * uint32_t(bits) + 31) / 32) * 4;
    std::vector<uint8_t> v = Headers(bits, 0, rowLen * kHeight, bits == 8 ? 256 : 0);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t n = uint8_t(seed >> 29);
            if (bits == 8) {
                // The sum grows far past 255 and the cast keeps the low byte, so the gradient
                // starts over every 512 rows.
                v.push_back(uint8_t((x * 255 / kWidth + y) / 2 + n));
            } else {
                v.push_back(uint8_t(x * 255 / kWidth + n));
                v.push_back(uint8_t(y * 255 / kHeight + n));
                v.push_back(uint8_t((x + y) / 28 + n));
                v.push_back(0);
            }
        }
        while ((v.size() - (bits == 8 ? 14 + 40 + 1024 : 14 + 40)) % rowLen != 0) v.push_back(0);
    }
    return v;
}

// A palette picture as drawing programs store it: runs of 1 to 60 pixels with absolute runs of
// detail between them, each row closed by an end-of-line code.
std::vector<uint8_t> MakeRle8() {
    std::vector<uint8_t> data;
    uint32_t seed = 777;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so eight are dropped before
        // the remainder is taken.
        return (seed >> 8) % n;
    };
    for (int y = 0; y < kHeight; ++y) {
        int x = 0;
        while (x < kWidth) {
            // About one run in four is absolute. It needs at least three pixels, because counts 0,
            // 1 and 2 after a zero byte are the codes for end of line, end of bitmap and a jump.
            if (rnd(4) == 0 && kWidth - x >= 3) {
                const int n = std::min<int>(3 + int(rnd(20)), kWidth - x);
                data.push_back(0);
                data.push_back(uint8_t(n));
                for (int i = 0; i < n; ++i) data.push_back(uint8_t(rnd(256)));
                // Absolute runs are padded to an even length: five pixels take 2 + 5 + 1 bytes.
                // The pad is no pixel, so x does not count it.
                if (n & 1) data.push_back(0);
                x += n;
            } else {
                // The cap keeps a run inside its row: at x = 3990 a draw of 40 becomes 10.
                const int n = std::min<int>(1 + int(rnd(60)), kWidth - x);
                data.push_back(uint8_t(n));
                data.push_back(uint8_t((y / 16 + x / 64) & 0xFF));
                x += n;
            }
        }
        data.push_back(0);
        // The last row gets the end-of-bitmap code, 0 1, in place of 0 0.
        data.push_back(y + 1 == kHeight ? 1 : 0);
    }
    // The headers hold the compressed size, so they can be made only once the data is complete.
    std::vector<uint8_t> v = Headers(8, 1, uint32_t(data.size()), 256);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// Written when the program starts, before any measurement.
std::string gFile24;
std::string gFileRle8;
std::string gFile8;
std::string gFile32;

const std::string& File24() { return gFile24; }
const std::string& FileRle8() { return gFileRle8; }

void Decode(benchmark::State& state, const std::string& path) {
    DecodeLoop(state, path, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TProgressRec& pr) {
        BMPReadStream(s, b, s.GetSize(), p, pr, false);
    });
}

void ImageMagick(benchmark::State& state, const std::string& path) {
    // The time includes starting the process; the output goes to /dev/null, so no disk write is
    // added.
    RunCommand(state, "convert '" + path + "' ppm:/dev/null");
}

void BM_PlainRead24(benchmark::State& s) { PlainRead(s, File24()); }
void BM_Decode24(benchmark::State& s) { Decode(s, File24()); }
void BM_ImageMagick24(benchmark::State& s) { ImageMagick(s, File24()); }
void BM_PlainRead8(benchmark::State& s) { PlainRead(s, gFile8); }
void BM_Decode8(benchmark::State& s) { Decode(s, gFile8); }
void BM_PlainRead32(benchmark::State& s) { PlainRead(s, gFile32); }
void BM_Decode32(benchmark::State& s) { Decode(s, gFile32); }
void BM_PlainReadRle8(benchmark::State& s) { PlainRead(s, FileRle8()); }
void BM_DecodeRle8(benchmark::State& s) { Decode(s, FileRle8()); }
void BM_ImageMagickRle8(benchmark::State& s) { ImageMagick(s, FileRle8()); }

} // namespace

BENCHMARK(BM_PlainRead24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagick24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainRead8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadRle8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeRle8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickRle8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    // The benchmarks are registered before main but read these paths only when they run, so the
    // files must be in place before RunSpecifiedBenchmarks.
    gFile24 = WriteBenchFile("corvane-bench-24.bmp", Make24());
    gFileRle8 = WriteBenchFile("corvane-bench-rle8.bmp", MakeRle8());
    gFile8 = WriteBenchFile("corvane-bench-8.bmp", MakeUncompressed(8));
    gFile32 = WriteBenchFile("corvane-bench-32.bmp", MakeUncompressed(32));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(gFile24.c_str());
    std::remove(gFileRle8.c_str());
    std::remove(gFile8.c_str());
    std::remove(gFile32.c_str());
    return 0;
}
