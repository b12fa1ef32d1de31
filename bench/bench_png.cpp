// PNG decoding against a bare libpng read of the same bytes into 8-bit blue, green, red rows
// (the same transformations, alpha dropped). The files are written in memory by libpng:
// 4000 x 3000 RGB, RGBA (non-interlaced and interlaced), 8-bit palette and 16-bit RGB. Memory:
// a whole load of a 12000 x 12000 gray picture (8-bit and 1-bit) in a file of a few hundred KB,
// with the peak resident size beside the size of the image it makes.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/png/pngfilt.h"
#include "imageio/imageio.h"

using namespace corvane;

namespace {

// Width and height of the pictures MakePng writes, while MakeLargeGray takes its own size. At 3
// bytes a pixel a decoded picture is 36,000,000 bytes.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Read cursor for ReadBare's libpng callback. Data is borrowed, so the vector must outlive the
// read, and Pos counts the bytes already handed out.
struct TBytes {
    const std::vector<uint8_t>* Data;
    size_t Pos = 0;
};

// Gradient plus hash noise, the same on every run. The top four bits of the hash add 0 to 15, and
// the cast to a byte wraps sums above 255. Sample(3, 2, 0) is 1 + 1 + 0 + 0 with noise 0, so 2.
// The factors are unsigned so that their products wrap instead of overflowing an int.
uint8_t Sample(int x, int y, int c) {
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
    return uint8_t((x / 3 + y / 2 + c * 60 + ((x * y) >> 13)) + (h >> 28));
}

// Encodes one synthetic picture through libpng, whose write callback appends each chunk of output
// to the returned vector.
std::vector<uint8_t> MakePng(int colorType, int depth, bool interlaced) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // The casts wrap the products: entry 37 is red 37, green 218, blue 259 - 256 = 3. All 256
        // entries are set, so any byte Sample returns is a valid index.
        for (int i = 0; i < 256; ++i) palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
        png_set_PLTE(png, info, palette, 256);
    }
    png_write_info(png, info);
    // A palette picture counts as one channel, because its samples are indices.
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    const int bytes = depth / 8;
    std::vector<uint8_t> image(size_t(kWidth) * kHeight * channels * bytes);
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = image.data() + size_t(y) * kWidth * channels * bytes;
        rows[size_t(y)] = row;
        // PNG stores 16-bit samples high byte first, so b = 0 is the high byte and b = 1 takes the
        // pattern of the next channel as the low one. For 16-bit RGB, x = 2, c = 1, b = 0 lands at
        // (2 * 3 + 1) * 2 = 14. Alpha is a ramp without noise: x = 1000, y = 300 gives 585, which
        // wraps to 73.
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < bytes; ++b)
                    row[(size_t(x) * channels + c) * bytes + b] = c == 3 ? uint8_t(x * y >> 9) : Sample(x, y, c + b);
    }
    // Runs all Adam7 passes itself when the picture is interlaced, which is why every row has to
    // be in memory beforehand.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Stream, bitmap and parameters are new in each iteration, so their setup and release are timed
// too.
void ReadCorvane(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        TBorrowedMemoryStream stream(file.data(), int64_t(file.size()));
        TIEBitmap bitmap;
        bitmap.SetLocation(ieMemory);
        TIOParamsVals params;
        std::unique_ptr<TIEMask> mask;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        ReadPNGStream(stream, bitmap, params, progress, false, mask, false);
        if (aborting) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bitmap.GetScanLine(0));
    }
    // Throughput counts compressed bytes, as in ReadBare, so the two rates for one file can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// libpng alone: expand, strip 16, gray to RGB, BGR; four channels through a row buffer to three.
void ReadBare(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        TBytes in{&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // Declared ahead of setjmp, so a jump back from a libpng error skips no destructor and
        // leaving the loop still frees them.
        std::vector<uint8_t> image, buffer;
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            png_destroy_read_struct(&png, &info, nullptr);
            break;
        }
        png_set_read_fn(png, &in, [](png_structp p, png_bytep d, size_t n) {
            auto* b = static_cast<TBytes*>(png_get_io_ptr(p));
            std::memcpy(d, b->Data->data() + b->Pos, n);
            b->Pos += n;
        });
        png_read_info(png, info);
        // The transformations and the interlace handling have to be requested before
        // png_read_update_info, which works out the channel count and row size they lead to.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        // Gives 7 passes for an Adam7 file and 1 otherwise.
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        const int channels = png_get_channels(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        image.resize(w * h * 3);
        // One row is enough without interlacing, 16,000 bytes for RGBA. An interlaced row is
        // completed over several passes, each filling in only its own pixels, so all rows must be
        // kept: 48,000,000 bytes. Three-channel files need no buffer.
        buffer.resize(channels == 4 ? rowBytes * (passes > 1 ? h : 1) : 0);
        for (int p = 0; p < passes; ++p)
            for (size_t y = 0; y < h; ++y) {
                if (channels == 4) {
                    uint8_t* row = buffer.data() + (passes > 1 ? y * rowBytes : 0);
                    png_read_row(png, row, nullptr);
                    // Rows are complete only after the last pass. With a single pass, this never
                    // skips.
                    if (p != passes - 1) continue;
                    uint8_t* d = image.data() + y * w * 3;
                    // The source is blue, green, red, alpha, so copying three of every four bytes
                    // drops alpha: pixel 2 moves from bytes 8-10 to 6-8.
                    for (size_t x = 0; x < w; ++x) std::memcpy(d + x * 3, row + x * 4, 3);
                } else {
                    png_read_row(png, image.data() + y * w * 3, nullptr);
                }
            }
        png_read_end(png, nullptr);
        benchmark::DoNotOptimize(image.data());
        png_destroy_read_struct(&png, &info, nullptr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// A large gray picture written row by row: bands of a ramp, so the file stays small.
std::vector<uint8_t> MakeLargeGray(int size, int depth) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, size, size, depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The extra byte covers widths that don't fill whole bytes at depth 1. For 12000 pixels the
    // row takes 1501 bytes at 1 bit and 12001 at 8.
    std::vector<uint8_t> row(size_t(size) * depth / 8 + 1);
    for (int y = 0; y < size; ++y) {
        // Each run of 64 rows is identical, which compresses well, and the next run starts 37
        // higher. Row 130, byte 5 holds 5 + 2 * 37 = 79. At depth 1 each byte holds eight pixels.
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i + (y / 64) * 37);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Linux reports ru_maxrss in KiB. It is the high-water mark of the whole process and doesn't fall
// when memory is freed.
long PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// The load the window and corvane-info make, mask hand-over included.
void LoadLarge(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        TImageIO io;
        TBorrowedMemoryStream stream(file.data(), int64_t(file.size()));
        io.LoadFromStreamPNG(stream);
        if (io.GetAborting()) state.SkipWithError("read failed");
        // Set inside the loop because io and its bitmap end with the iteration. The cast makes the
        // product 64-bit.
        state.counters["ImageMiB"] =
            double(int64_t(io.GetIEBitmap()->GetRowLen()) * io.GetIEBitmap()->GetHeight()) / (1 << 20);
        benchmark::DoNotOptimize(io.GetIEBitmap()->GetScanLine(0));
    }
    state.counters["PeakRssMiB"] = double(PeakRssMiB());
    state.counters["FileKB"] = double(file.size()) / 1024;
}

// The picture is encoded on the first call and kept until the program ends. That call happens
// while the arguments are evaluated, before the timed loop starts, and a filtered run encodes only
// the pictures it needs.
const std::vector<uint8_t>& Rgb() {
    static const auto f = MakePng(PNG_COLOR_TYPE_RGB, 8, false);
    return f;
}
const std::vector<uint8_t>& Rgba() {
    static const auto f = MakePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, false);
    return f;
}
const std::vector<uint8_t>& RgbaInterlaced() {
    static const auto f = MakePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, true);
    return f;
}
const std::vector<uint8_t>& Palette() {
    static const auto f = MakePng(PNG_COLOR_TYPE_PALETTE, 8, false);
    return f;
}
const std::vector<uint8_t>& Rgb16() {
    static const auto f = MakePng(PNG_COLOR_TYPE_RGB, 16, false);
    return f;
}

// Both benchmarks of a pair decode the very same bytes.
void BM_PngRgb8_Corvane(benchmark::State& s) { ReadCorvane(s, Rgb()); }
void BM_PngRgb8_Libpng(benchmark::State& s) { ReadBare(s, Rgb()); }
void BM_PngRgba8_Corvane(benchmark::State& s) { ReadCorvane(s, Rgba()); }
void BM_PngRgba8_Libpng(benchmark::State& s) { ReadBare(s, Rgba()); }
void BM_PngRgba8Interlaced_Corvane(benchmark::State& s) { ReadCorvane(s, RgbaInterlaced()); }
void BM_PngRgba8Interlaced_Libpng(benchmark::State& s) { ReadBare(s, RgbaInterlaced()); }
void BM_PngPalette8_Corvane(benchmark::State& s) { ReadCorvane(s, Palette()); }
void BM_PngPalette8_Libpng(benchmark::State& s) { ReadBare(s, Palette()); }
void BM_PngRgb16_Corvane(benchmark::State& s) { ReadCorvane(s, Rgb16()); }
void BM_PngRgb16_Libpng(benchmark::State& s) { ReadBare(s, Rgb16()); }

// Run first, before the other files raise the peak.
void BM_PngLargeGray1_Load(benchmark::State& s) {
    static const auto f = MakeLargeGray(12000, 1);
    LoadLarge(s, f);
}
void BM_PngLargeGray8_Load(benchmark::State& s) {
    static const auto f = MakeLargeGray(12000, 8);
    LoadLarge(s, f);
}
// The 1-bit load is registered ahead of the 8-bit one because the peak never falls: in the other
// order it would report at least the 8-bit peak. One iteration keeps the figure to a single load.
BENCHMARK(BM_PngLargeGray1_Load)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngLargeGray8_Load)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngRgb8_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgb8_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba8_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba8_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba8Interlaced_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba8Interlaced_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPalette8_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPalette8_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgb16_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgb16_Libpng)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
