// JPEG 2000 decoding against opj_decompress writing the same file as a PPM to /dev/null, with
// one thread, four, and one per processor (as many as our reader uses). The
// 4000 x 3000 picture is written to /tmp and compressed there with opj_compress (lossy, 20:1,
// and lossless), before any measurement.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "formats/jpeg2000/iej2000.h"

using namespace corvane;
using namespace corvane::bench;

namespace {

// Times J2KReadStream inside this process and opj_decompress as a separate command on the same two
// compressed files. Each benchmark body only picks a path and, for the command, a thread count;
// Decode and OpjDecompress do the rest through the shared DecodeLoop and RunCommand helpers. The
// paths in gLossy and gLossless stay empty until main has set them, so main compresses the picture
// and makes the link behind kNullPpm before it starts the benchmarks, and removes them all
// afterwards.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photograph-like picture: smooth gradients, edges and a little noise, as a binary PPM.
std::vector<uint8_t> MakePpm() {
    const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    std::vector<uint8_t> v(head.begin(), head.end());
    v.reserve(v.size() + size_t(kWidth) * kHeight * 3);
    uint32_t seed = 4242;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps at 32 bits, and with the fixed seed every run compresses
            // the same picture. The noise comes from the top four bits, 0 to 15, because the low
            // bits of such a generator repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            const uint8_t n = uint8_t(seed >> 28);
            // Squares of 250 pixels alternate like a chessboard and give green its hard edges: at
            // (0, 0) the sum is 0 and green starts from 180, at (250, 0) it is 1 and green starts
            // from 60.
            const bool band = ((x / 250) + (y / 250)) & 1;
            v.insert(v.end(),
                     {uint8_t(x * 255 / kWidth + n), uint8_t((band ? 60 : 180) + n), uint8_t(y * 255 / kHeight)});
        }
    return v;
}

std::string gLossy, gLossless;
// opj_decompress names the output format by the file's extension: a PPM name for /dev/null.
const std::string kNullPpm = "/tmp/corvane-bench-null.ppm";

void Decode(benchmark::State& state, const std::string& path) {
    DecodeLoop(state, path,
               [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TProgressRec& pr) { J2KReadStream(s, b, p, pr, false); });
}

void OpjDecompress(benchmark::State& state, const std::string& path, const char* threads) {
    // The thread count is passed as text because it goes straight into the command line.
    RunCommand(state, "opj_decompress -i '" + path + "' -o " + kNullPpm + " -threads " + threads);
}

// One thread per processor, as opj_decompress -threads $(nproc).
const std::string kAllThreads = std::to_string(std::max(1u, std::thread::hardware_concurrency()));

void BM_J2kLossy_Decode(benchmark::State& s) { Decode(s, gLossy); }
void BM_J2kLossy_OpjDecompress(benchmark::State& s) { OpjDecompress(s, gLossy, "1"); }
void BM_J2kLossy_OpjDecompress4Threads(benchmark::State& s) { OpjDecompress(s, gLossy, "4"); }
// hardware_concurrency may return 0 when the count is unknown; the max in kAllThreads then makes
// this a run with one thread.
void BM_J2kLossy_OpjDecompressAllThreads(benchmark::State& s) { OpjDecompress(s, gLossy, kAllThreads.c_str()); }
void BM_J2kLossless_Decode(benchmark::State& s) { Decode(s, gLossless); }
void BM_J2kLossless_OpjDecompress(benchmark::State& s) { OpjDecompress(s, gLossless, "1"); }
void BM_J2kLossless_OpjDecompress4Threads(benchmark::State& s) { OpjDecompress(s, gLossless, "4"); }
void BM_J2kLossless_OpjDecompressAllThreads(benchmark::State& s) { OpjDecompress(s, gLossless, kAllThreads.c_str()); }

} // namespace

// Wall time is reported because processor time spent in a child process or in other threads would
// not show in the main thread's figure. The fixed iteration count keeps the library from repeating
// such slow decodes until its minimum time is reached.
BENCHMARK(BM_J2kLossy_Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_J2kLossy_OpjDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_J2kLossy_OpjDecompress4Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_J2kLossy_OpjDecompressAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_J2kLossless_Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_J2kLossless_OpjDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_J2kLossless_OpjDecompress4Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_J2kLossless_OpjDecompressAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    const std::string ppm = WriteBenchFile("corvane-bench-j2k.ppm", MakePpm());
    // The extension selects the container: .jp2 gives a boxed file, .j2k a bare codestream.
    gLossy = "/tmp/corvane-bench-lossy.jp2";
    gLossless = "/tmp/corvane-bench-lossless.j2k";
    const std::string quiet = " >/dev/null 2>&1";
    // Without -r the encoder stays lossless. A shell that cannot find opj_compress also returns
    // nonzero, so a missing tool ends here too.
    if (std::system(("opj_compress -i " + ppm + " -o " + gLossy + " -r 20" + quiet).c_str()) != 0 ||
        std::system(("opj_compress -i " + ppm + " -o " + gLossless + quiet).c_str()) != 0) {
        std::fprintf(stderr, "opj_compress is needed to make the benchmark files\n");
        return 1;
    }
    std::remove(ppm.c_str());
    // symlink fails if the name already exists, so a link left by an earlier run has to go first.
    // Removing it deletes the link itself, not /dev/null.
    std::remove(kNullPpm.c_str());
    if (symlink("/dev/null", kNullPpm.c_str()) != 0) {
        std::fprintf(stderr, "cannot link %s to /dev/null\n", kNullPpm.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(gLossy.c_str());
    std::remove(gLossless.c_str());
    std::remove(kNullPpm.c_str());
    return 0;
}
