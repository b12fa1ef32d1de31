// GIF decoding side by side with giflib (DGifSlurp plus expansion of the indices to 24-bit
// blue, green, red through the colour table). Both read the same bytes from memory. The files
// are written in memory by giflib's encoder: a 4000 x 3000 single frame and a 100-frame
// animation of 480 x 360 frames.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/gif/giffilter.h"
#include "formats/gif/giflzw.h"

using namespace corvane;

namespace {

struct TBytes {
    std::vector<uint8_t> Data;
    size_t Pos = 0;
};

int WriteBytes(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<TBytes*>(gif->UserData);
    out->Data.insert(out->Data.end(), data, data + n);
    return n;
}

int ReadBytes(GifFileType* gif, GifByteType* data, int n) {
    auto* in = static_cast<TBytes*>(gif->UserData);
    const size_t k = std::min(size_t(n), in->Data.size() - in->Pos);
    std::memcpy(data, in->Data.data() + in->Pos, k);
    in->Pos += k;
    return int(k);
}

// Picture-like indices: broad bands, gradients and some texture, as a quantised photograph has.
uint8_t PixelIndex(int x, int y, int frame) {
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(frame) * 83492791u;
    const int base = int((uint32_t(x + frame * 3) / 9 + uint32_t(y) / 13 + ((uint32_t(x) * uint32_t(y)) >> 12)) & 0xFF);
    return uint8_t((h % 7 == 0) ? (base + int(h >> 8) % 5) & 0xFF : base);
}

std::vector<uint8_t> MakeGif(int width, int height, int frames) {
    TBytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteBytes, &err);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    std::vector<GifByteType> line(static_cast<size_t>(width));
    for (int f = 0; f < frames; ++f) {
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) line[size_t(x)] = PixelIndex(x, y, f);
            EGifPutLine(gif, line.data(), width);
        }
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out.Data;
}

const std::vector<uint8_t>& LargeGif() {
    static const std::vector<uint8_t> data = MakeGif(4000, 3000, 1);
    return data;
}

const std::vector<uint8_t>& AnimatedGif() {
    static const std::vector<uint8_t> data = MakeGif(480, 360, 100);
    return data;
}

// One read of frame index; returns the frame count, or -1 when the read failed.
int ReadFrame(const std::vector<uint8_t>& file, int index) {
    TBorrowedMemoryStream stream(file.data(), int64_t(file.size()));
    TIEBitmap bitmap;
    bitmap.SetLocation(ieMemory);
    TIOParamsVals params;
    params.GIF_ImageIndex = index;
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TProgressRec progress;
    progress.AbortFlag = &aborting;
    int numi = 0;
    ReadGifStream(stream, bitmap, numi, params, progress, false, mask, false);
    benchmark::DoNotOptimize(bitmap.GetScanLine(0));
    return aborting ? -1 : numi;
}

// index -1: every frame, one read each, as a viewer stepping through the animation would.
void ReadCorvane(benchmark::State& state, const std::vector<uint8_t>& file, int index) {
    DefGIF_LZWDECOMPFUNC = GIFLZWDecompress;
    for (auto _ : state) {
        const int count = ReadFrame(file, index < 0 ? 0 : index);
        bool ok = count >= 0;
        for (int k = 1; index < 0 && k < count; ++k) ok = ReadFrame(file, k) >= 0 && ok;
        if (!ok) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// Every frame slurped, each expanded to 24-bit rows.
void ReadGiflib(benchmark::State& state, const std::vector<uint8_t>& file) {
    std::vector<uint8_t> rgb;
    for (auto _ : state) {
        TBytes in{file, 0};
        int err = 0;
        GifFileType* gif = DGifOpen(&in, ReadBytes, &err);
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& im = gif->SavedImages[i];
            const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
            const size_t n = size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height);
            rgb.resize(n * 3);
            for (size_t p = 0; p < n; ++p) {
                const GifColorType& c = map->Colors[im.RasterBits[p]];
                rgb[p * 3] = c.Blue;
                rgb[p * 3 + 1] = c.Green;
                rgb[p * 3 + 2] = c.Red;
            }
        }
        benchmark::DoNotOptimize(rgb.data());
        DGifCloseFile(gif, &err);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_Gif4000x3000_Corvane(benchmark::State& s) { ReadCorvane(s, LargeGif(), 0); }
void BM_Gif4000x3000_Giflib(benchmark::State& s) { ReadGiflib(s, LargeGif()); }
// The reader decodes the selected frame and walks the rest to count frames and collect comments.
void BM_Gif100Frames_Corvane_First(benchmark::State& s) { ReadCorvane(s, AnimatedGif(), 0); }
void BM_Gif100Frames_Corvane_Last(benchmark::State& s) { ReadCorvane(s, AnimatedGif(), 99); }
void BM_Gif100Frames_Corvane_Every(benchmark::State& s) { ReadCorvane(s, AnimatedGif(), -1); }
void BM_Gif100Frames_Giflib(benchmark::State& s) { ReadGiflib(s, AnimatedGif()); }

BENCHMARK(BM_Gif4000x3000_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif4000x3000_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif100Frames_Corvane_First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif100Frames_Corvane_Last)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif100Frames_Corvane_Every)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif100Frames_Giflib)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
