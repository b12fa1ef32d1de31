#include "formats/video/ievideo.h"

#include <cstring>

#include "platform/videoframes.h"

namespace corvane {

namespace {

// Compressions whose frames keep the stored bit count: plain, run-length and bit-field frames.
constexpr uint32_t kAviPlainCompressions = 3;
constexpr int kAviTrueColourBits = 24;

class TFFmpegAVIFile final : public TIEAVIFile {
public:
    explicit TFFmpegAVIFile(std::unique_ptr<TVideoFrameSource> source) : fSource(std::move(source)) {
        const TVideoStreamHeader& h = fSource->Header();
        fInfo.dwScale = h.Scale;
        fInfo.dwRate = h.Rate;
        fInfo.dwLength = h.Length;
        // A codec that decodes to true colour gives 24-bit frames, whatever its stored depth.
        fBits = h.Compression <= kAviPlainCompressions && h.BitCount > 0 ? h.BitCount : kAviTrueColourBits;
    }

    const TIEAVIStreamInfo& GetInfo() const override { return fInfo; }

    int GetFrame(int frame, TIEBitmap& bitmap) override {
        TVideoFrame f;
        if (!fSource->DecodeFrame(frame, f)) return 0;
        if (fBits == 1) {
            bitmap.Allocate(f.Width, f.Height, ie1g);
            for (int y = 0; y < f.Height; ++y) {
                const uint8_t* src = f.Pixels.data() + size_t(y) * size_t(f.Width) * 3;
                uint8_t* dst = bitmap.GetScanLine(y);
                std::memset(dst, 0, size_t(bitmap.GetRowLen()));
                // The two colours of a bilevel frame: set bits are the light one.
                for (int x = 0; x < f.Width; ++x, src += 3)
                    if (src[0] + 2 * src[1] + src[2] >= 4 * 128) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        } else {
            bitmap.Allocate(f.Width, f.Height, ie24RGB);
            for (int y = 0; y < f.Height; ++y)
                std::memcpy(bitmap.GetScanLine(y), f.Pixels.data() + size_t(y) * size_t(f.Width) * 3,
                            size_t(f.Width) * 3);
        }
        return fBits;
    }

private:
    std::unique_ptr<TVideoFrameSource> fSource;
    TIEAVIStreamInfo fInfo;
    int fBits = 0;
};

} // namespace

std::unique_ptr<TIEAVIFile> IEAVIOpenFile(const std::string& fileName) {
    auto source = TVideoFrameSource::OpenFile(fileName);
    if (!source) return nullptr;
    return std::make_unique<TFFmpegAVIFile>(std::move(source));
}

std::unique_ptr<TIEAVIFile> IEAVIOpenStream(std::unique_ptr<TStream> stream) {
    auto source = TVideoFrameSource::Open(std::move(stream));
    if (!source) return nullptr;
    return std::make_unique<TFFmpegAVIFile>(std::move(source));
}

} // namespace corvane
