/*
 * Presents the video frame source as a TIEAVIFile: both open functions build a source, and Opened
 * wraps it in a TFFmpegAVIFile or returns null with the translated failure. The stream's figures
 * and bit depth are taken once, at construction. After that, each GetFrame call decodes one frame
 * into packed three-byte pixels, converts it to the bitmap's layout and records the outcome that
 * GetFailure reports.
 */
#include "formats/video/ievideo.h"

#include <cstring>

#include "platform/videoframes.h"

namespace corvane {

namespace {

// Compressions whose frames keep the stored bit count: plain, run-length and bit-field frames.
constexpr uint32_t kAviPlainCompressions = 3;
constexpr int kAviTrueColourBits = 24;

TIEFailure IEVideoFailure(TVideoFailure why) {
    switch (why) {
    case TVideoFailure::vfNone: return ieFailNone;
    case TVideoFailure::vfEmpty: return ieFailEmpty;
    case TVideoFailure::vfNotAvi: return ieFailNotFormat;
    case TVideoFailure::vfNoVideo: return ieFailNoVideo;
    case TVideoFailure::vfUnsupported: return ieFailUnsupported;
    case TVideoFailure::vfTooLarge: return ieFailTooLarge;
    case TVideoFailure::vfCorrupt: return ieFailCorrupt;
    }
    // Reached only by a value outside the enumerators; with no default above, a compiler can warn
    // when a new one is left unmapped.
    return ieFailCorrupt;
}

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
    TIEFailure GetFailure() const override { return fFailure; }

    // The bitmap is allocated only after decoding has succeeded, so a failed call leaves the
    // earlier picture in place.
    int GetFrame(int frame, TIEBitmap& bitmap) override {
        TVideoFrame f;
        if (!fSource->DecodeFrame(frame, f)) {
            fFailure = IEVideoFailure(fSource->LastFailure());
            return 0;
        }
        fFailure = ieFailNone;
        if (fBits == 1) {
            bitmap.Allocate(f.Width, f.Height, ie1g);
            for (int y = 0; y < f.Height; ++y) {
                const uint8_t* src = f.Pixels.data() + size_t(y) * size_t(f.Width) * 3;
                uint8_t* dst = bitmap.GetScanLine(y);
                // The loop below only sets bits, so the row must start cleared. The weights 1, 2,
                // 1 sum to 4, hence the threshold 4 * 128 = 512: white gives 1020 and sets its
                // bit. Pixel x = 10 lands in byte 1 under mask 0x80 >> 2 = 0x20.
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
        // This is the depth from the header, not the bitmap's: an 8-bit video returns 8 although
        // the bitmap is ie24RGB.
        return fBits;
    }

private:
    std::unique_ptr<TVideoFrameSource> fSource;
    TIEAVIStreamInfo fInfo;
    int fBits = 0;
    TIEFailure fFailure = ieFailNone;
};

} // namespace

namespace {

// The reason is written on success too, as ieFailNone, so a value left from an earlier call does
// not linger. A null why is allowed.
std::unique_ptr<TIEAVIFile> Opened(std::unique_ptr<TVideoFrameSource> source, TVideoFailure failure, TIEFailure* why) {
    if (why) *why = IEVideoFailure(failure);
    if (!source) return nullptr;
    return std::make_unique<TFFmpegAVIFile>(std::move(source));
}

} // namespace

std::unique_ptr<TIEAVIFile> IEAVIOpenFile(const std::string& fileName, TIEFailure* why) {
    TVideoFailure failure = TVideoFailure::vfNone;
    auto source = TVideoFrameSource::OpenFile(fileName, TVideoLimits(), &failure);
    return Opened(std::move(source), failure, why);
}

// The stream is moved into the source, so the caller no longer owns it after the call, whatever
// the result.
std::unique_ptr<TIEAVIFile> IEAVIOpenStream(std::unique_ptr<TStream> stream, TIEFailure* why) {
    TVideoFailure failure = TVideoFailure::vfNone;
    auto source = TVideoFrameSource::Open(std::move(stream), TVideoLimits(), &failure);
    return Opened(std::move(source), failure, why);
}

} // namespace corvane
