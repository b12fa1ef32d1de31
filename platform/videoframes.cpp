/*
 * Reads AVI video at two levels: a small RIFF parser takes the header values as the file states
 * them, and FFmpeg, loaded at run time, decodes the frames. Opening runs the parser first, so
 * bytes that are no AVI file are turned away before FFmpeg is loaded; the stream is then rewound
 * and handed to the implementation object, through whose callbacks FFmpeg reads. Decoding a frame
 * seeks unless the frame is the next one due, decodes forward to it and converts it to packed BGR.
 * The stream, the limits, the deadline and the expected frame index live in that object and are
 * shared by the callbacks and the decoding steps.
 */
#include "platform/videoframes.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
#include <libavutil/macros.h>
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

#include "platform/iebytes.h"

namespace corvane {

namespace {

// FFmpeg is opened on the first video file, not linked: its libraries pull in about a hundred
// more (every codec's), whose loading would cost every start of the program some 30 ms while
// most runs read no video at all.
#define CORVANE_FFMPEG_FUNCTIONS(X)           \
    X(avutil, av_frame_alloc)                 \
    X(avutil, av_frame_free)                  \
    X(avutil, av_frame_unref)                 \
    X(avutil, av_free)                        \
    X(avutil, av_freep)                       \
    X(avutil, av_log_set_level)               \
    X(avutil, av_malloc)                      \
    X(avutil, av_max_alloc)                   \
    X(avcodec, av_packet_alloc)               \
    X(avcodec, av_packet_free)                \
    X(avcodec, av_packet_unref)               \
    X(avcodec, avcodec_alloc_context3)        \
    X(avcodec, avcodec_find_decoder)          \
    X(avcodec, avcodec_flush_buffers)         \
    X(avcodec, avcodec_free_context)          \
    X(avcodec, avcodec_open2)                 \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_receive_frame)         \
    X(avcodec, avcodec_send_packet)           \
    X(avformat, av_find_best_stream)          \
    X(avformat, av_find_input_format)         \
    X(avformat, av_read_frame)                \
    X(avformat, av_seek_frame)                \
    X(avformat, avformat_alloc_context)       \
    X(avformat, avformat_close_input)         \
    X(avformat, avformat_open_input)          \
    X(avformat, avio_alloc_context)           \
    X(avformat, avio_context_free)            \
    X(swscale, sws_freeContext)               \
    X(swscale, sws_getContext)                \
    X(swscale, sws_scale)

// One pointer per entry of the list above, named like the function and typed from the FFmpeg
// headers through decltype, which needs no linked symbol. A further FFmpeg call needs an entry in
// the list first. The pointers may be called only when Ok is true.
struct TFFmpeg {
#define CORVANE_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
    CORVANE_FFMPEG_FUNCTIONS(CORVANE_FFMPEG_POINTER)
#undef CORVANE_FFMPEG_POINTER
    bool Ok = false;
};

// The static local is initialised once, even when several threads arrive together, and its result
// is kept: a failed load is not tried again in this process. The library handles are never closed,
// so the pointers stay valid until the process ends.
const TFFmpeg& FF() {
    static const TFFmpeg loaded = [] {
        TFFmpeg f;
        // The major versions the program was built against: the ABI it was compiled for.
        void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* avcodec = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* avformat = dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* swscale = dlopen("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!avutil || !avcodec || !avformat || !swscale) return f;
        bool ok = true;
// The lib column of the list names the local handle variables above, so the two must agree. One
// missing symbol makes ok false for the whole table.
#define CORVANE_FFMPEG_LOAD(lib, name)                              \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(lib, #name)); \
    ok = ok && f.name != nullptr;
        CORVANE_FFMPEG_FUNCTIONS(CORVANE_FFMPEG_LOAD)
#undef CORVANE_FFMPEG_LOAD
        f.Ok = ok;
        return f;
    }();
    return loaded;
}

} // namespace

namespace {

// Packs the characters in file order, first one lowest, to match IEGetU32LE on any host: "RIFF" is
// the bytes 52 49 46 46 and becomes 0x46464952. The array type takes exactly four characters and
// the terminator; a literal of another length does not compile.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
        (uint32_t(uint8_t(s[3])) << 24);
}
constexpr uint32_t kRiff = FourCC("RIFF");
constexpr uint32_t kAvi = FourCC("AVI ");
constexpr uint32_t kList = FourCC("LIST");
constexpr uint32_t kHdrl = FourCC("hdrl");
constexpr uint32_t kStrl = FourCC("strl");
constexpr uint32_t kStrh = FourCC("strh");
constexpr uint32_t kStrf = FourCC("strf");
constexpr uint32_t kVids = FourCC("vids");
// The header list is read whole up to this size; real ones are a few kilobytes.
constexpr int64_t kMaxHeaderList = int64_t(1) << 20;
// The largest buffer the library may allocate: a frame of the largest size at 4 bytes a pixel,
// within 16 MiB and just under 1 GiB.
constexpr int64_t kMaxBytesPerPixel = 4;
// The lower bound keeps small pixel limits from starving the library's other buffers. The upper
// one takes effect with the default limits: 2^28 pixels at 4 bytes are 1 GiB, which is cut to 1
// GiB less 1 MiB.
constexpr int64_t kMinMaxAlloc = int64_t(16) << 20;
constexpr int64_t kMaxMaxAlloc = (int64_t(1) << 30) - (int64_t(1) << 20);
// Offsets inside strh and a bitmap information header (strf of a video stream).
constexpr int kStrhScale = 20, kStrhRate = 24, kStrhLength = 32, kStrhMin = 36;
constexpr int kStrfBitCount = 14, kStrfCompression = 16, kStrfMin = 20;
constexpr int kIOBufferSize = 1 << 16;

// Walks the chunks of one list body; calls f(id, data, size) for each, size cut to the body.
template <class F>
void ForEachChunk(const uint8_t* p, int64_t size, F&& f) {
    int64_t pos = 0;
    // A tail shorter than a chunk header ends the walk. The signed difference also covers a last
    // chunk of odd size, whose padding can carry pos one past size.
    while (size - pos >= 8) {
        const uint32_t id = IEGetU32LE(p + pos);
        const int64_t len = std::min<int64_t>(IEGetU32LE(p + pos + 4), size - pos - 8);
        // A true result from the callback stops the walk early.
        if (f(id, p + pos + 8, len)) return;
        // Chunks start at even offsets, and the pad byte is not part of the stated length: a chunk
        // of 5 bytes advances pos by 8 + 5 + 1 = 14.
        pos += 8 + len + (len & 1);
    }
}

// Needs a video strh and an strf, in either order. The minimum lengths cover the last field read
// from each: Length ends at 32 + 4 = 36 and Compression at 16 + 4 = 20. On false, h may be partly
// filled, so callers should pass a scratch object.
bool ParseStreamList(const uint8_t* p, int64_t size, TVideoStreamHeader& h) {
    bool video = false, haveFormat = false;
    ForEachChunk(p, size, [&](uint32_t id, const uint8_t* d, int64_t len) {
        if (id == kStrh && len >= kStrhMin && IEGetU32LE(d) == kVids) {
            video = true;
            h.Scale = IEGetU32LE(d + kStrhScale);
            h.Rate = IEGetU32LE(d + kStrhRate);
            h.Length = IEGetU32LE(d + kStrhLength);
        } else if (id == kStrf && len >= kStrfMin) {
            h.BitCount = uint16_t(d[kStrfBitCount] | (d[kStrfBitCount + 1] << 8));
            h.Compression = IEGetU32LE(d + kStrfCompression);
            haveFormat = true;
        }
        return false;
    });
    return video && haveFormat;
}

} // namespace

// Walks the top-level chunks to the hdrl list and parses the stream lists inside it. The header
// argument is written only when a video stream is found, and why has a meaning only when the
// result is false.
bool ReadVideoStreamHeader(TStream& stream, TVideoStreamHeader& header, TVideoFailure* why) {
    TVideoFailure ignored;
    TVideoFailure& failure = why ? *why : ignored;
    stream.SetPosition(0);
    uint8_t riff[12];
    const int64_t head = IEReadPadded(stream, riff, 12);
    if (head != 12 || IEGetU32LE(riff) != kRiff || IEGetU32LE(riff + 8) != kAvi) {
        failure = head == 0 ? TVideoFailure::vfEmpty : TVideoFailure::vfNotAvi;
        return false;
    }
    // Whatever ends the walk before a video stream's header is a broken file, unless the
    // header list is whole and holds none.
    failure = TVideoFailure::vfCorrupt;
    // The header list comes first in practice; a few chunks before it are passed over.
    for (int chunk = 0; chunk < 64; ++chunk) {
        uint8_t ch[12];
        if (IEReadPadded(stream, ch, 8) != 8) return false;
        const int64_t len = IEGetU32LE(ch + 4);
        if (IEGetU32LE(ch) == kList) {
            if (IEReadPadded(stream, ch + 8, 4) != 4) return false;
            if (IEGetU32LE(ch + 8) == kHdrl) {
                // The list length counts the four bytes of the list type, which are already read.
                // The cap keeps a false length from sizing the vector: a stated 3 GB still
                // allocates 1 MiB.
                const int64_t body = std::min(len - 4, kMaxHeaderList);
                if (body <= 0) return false;
                std::vector<uint8_t> data(static_cast<size_t>(body));
                const int64_t got = IEReadPadded(stream, data.data(), body);
                bool found = false;
                ForEachChunk(data.data(), got, [&](uint32_t id, const uint8_t* d, int64_t n) {
                    // The size test comes before the read of the list type, as a chunk cut by the
                    // end of the data may hold fewer than four bytes.
                    if (id != kList || n < 4 || IEGetU32LE(d) != kStrl) return false;
                    TVideoStreamHeader h;
                    if (ParseStreamList(d + 4, n - 4, h)) {
                        header = h;
                        found = true;
                    }
                    // Stops at the first video stream; later ones are not looked at.
                    return found;
                });
                // If fewer bytes came than asked for, a video stream may have been in the lost
                // part, so the failure stays vfCorrupt.
                if (!found && got == body) failure = TVideoFailure::vfNoVideo;
                return found;
            }
            // Four bytes of the body are already read, hence the - 4. For an empty list this steps
            // back 4, to just behind its size field, where the next chunk starts.
            stream.Seek(len - 4 + (len & 1), TSeekOrigin::soCurrent);
        } else {
            stream.Seek(len + (len & 1), TSeekOrigin::soCurrent);
        }
    }
    return false;
}

// FFmpeg keeps this object's address as the callbacks' opaque pointer, so it must not move while
// IO or Format exists; the source holds it through a unique_ptr.
struct TVideoFrameSource::TImpl {
    std::unique_ptr<TStream> Stream;
    TVideoLimits Limits;
    AVIOContext* IO = nullptr;
    AVFormatContext* Format = nullptr;
    AVCodecContext* Codec = nullptr;
    AVPacket* Packet = nullptr;
    AVFrame* Frame = nullptr;
    int StreamIndex = -1;
    int64_t NextFrame = 0; // index of the frame the decoder delivers next, when known
    std::chrono::steady_clock::time_point Deadline;

    // Copes with an Open that stopped half way, as the members not reached are still null. The
    // format context goes before the IO context it reads through, and Stream outlives both because
    // members are destroyed after this body.
    ~TImpl() {
        if (!FF().Ok) return; // nothing was allocated
        FF().av_frame_free(&Frame);
        FF().av_packet_free(&Packet);
        FF().avcodec_free_context(&Codec);
        FF().avformat_close_input(&Format);
        // The library may have replaced the buffer given to avio_alloc_context, so the current one
        // is freed through IO. avio_context_free leaves the buffer alone, and its pointer would be
        // lost afterwards.
        if (IO) FF().av_freep(&IO->buffer);
        FF().avio_context_free(&IO);
    }

    // Started anew by Open and by each DecodeFrame that gets a valid index, so time between calls
    // does not count. The steady clock is unaffected by changes of the system time.
    void StartClock() {
        Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limits.MaxMilliseconds);
    }

    // The library is C: nothing thrown may pass through it.
    static int Read(void* opaque, uint8_t* buf, int size) {
        try {
            const int64_t n = static_cast<TImpl*>(opaque)->Stream->Read(buf, size);
            // An AVIO read callback must report the end as AVERROR_EOF, not as 0.
            return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
        } catch (...) {
            return AVERROR(EIO);
        }
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        try {
            TStream& s = *static_cast<TImpl*>(opaque)->Stream;
            // AVSEEK_FORCE is a flag that may be combined with the whence value, so it is masked
            // off first. AVSEEK_SIZE asks for the size and must not move the position.
            switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return s.GetSize();
            case SEEK_SET: return s.Seek(offset, TSeekOrigin::soBeginning);
            case SEEK_CUR: return s.Seek(offset, TSeekOrigin::soCurrent);
            case SEEK_END: return s.Seek(offset, TSeekOrigin::soEnd);
            default: return -1;
            }
        } catch (...) {
            return -1;
        }
    }
    static int Interrupt(void* opaque) {
        return std::chrono::steady_clock::now() > static_cast<TImpl*>(opaque)->Deadline ? 1 : 0;
    }

    // Stores what it creates in the members, so an early return needs no cleanup: the destructor
    // releases them. From here on why holds vfCorrupt unless a step names a better reason.
    bool Open(TVideoFailure& why) {
        why = TVideoFailure::vfUnsupported;
        if (!FF().Ok) return false; // no FFmpeg on this system: no video
        why = TVideoFailure::vfCorrupt;
        FF().av_log_set_level(AV_LOG_QUIET);
        // No single buffer of the library may be larger than the largest frame the limits let
        // through: a header field of a tiny file otherwise sizes an allocation of gigabytes.
        FF().av_max_alloc(
            size_t(std::clamp<int64_t>(Limits.MaxPixels * kMaxBytesPerPixel, kMinMaxAlloc, kMaxMaxAlloc)));
        StartClock();
        auto* buffer = static_cast<uint8_t*>(FF().av_malloc(kIOBufferSize));
        if (!buffer) return false;
        IO = FF().avio_alloc_context(buffer, kIOBufferSize, 0, this, &TImpl::Read, nullptr, &TImpl::Seek);
        if (!IO) {
            // Without an IO context nothing else owns the buffer yet.
            FF().av_free(buffer);
            return false;
        }
        Format = FF().avformat_alloc_context();
        if (!Format) return false;
        Format->pb = IO;
        // Tells the library that pb belongs to the caller, so closing the format leaves it for the
        // destructor.
        Format->flags |= AVFMT_FLAG_CUSTOM_IO;
        Format->interrupt_callback.callback = &TImpl::Interrupt;
        Format->interrupt_callback.opaque = this;
        const AVInputFormat* avi = FF().av_find_input_format("avi");
        if (!avi || FF().avformat_open_input(&Format, nullptr, avi, nullptr) < 0) {
            Format = nullptr; // freed by the failed open
            return false;
        }
        StreamIndex = FF().av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // The first video stream, as the file lists them, not the one the library likes best.
        for (unsigned i = 0; i < Format->nb_streams; ++i)
            if (Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                StreamIndex = static_cast<int>(i);
                break;
            }
        // The loop replaces the library's choice whenever a video stream exists. Taking the first
        // also agrees with ReadVideoStreamHeader, so the header values and the frames belong
        // together.
        if (StreamIndex < 0) {
            why = TVideoFailure::vfNoVideo;
            return false;
        }
        for (unsigned i = 0; i < Format->nb_streams; ++i)
            if (static_cast<int>(i) != StreamIndex) Format->streams[i]->discard = AVDISCARD_ALL;
        const AVCodecParameters* par = Format->streams[StreamIndex]->codecpar;
        if (par->width <= 0 || par->height <= 0) return false;
        // Multiplied in 64 bits, as 50000 x 50000 already exceeds a 32-bit int. The check comes
        // before the decoder is opened.
        if (int64_t(par->width) * par->height > Limits.MaxPixels) {
            why = TVideoFailure::vfTooLarge;
            return false;
        }
        const AVCodec* decoder = FF().avcodec_find_decoder(par->codec_id);
        if (!decoder) {
            why = TVideoFailure::vfUnsupported;
            return false;
        }
        Codec = FF().avcodec_alloc_context3(decoder);
        if (!Codec || FF().avcodec_parameters_to_context(Codec, par) < 0) return false;
        // One thread avoids the delay of frame threading, which would hold frames back.
        Codec->thread_count = 1;
        if (FF().avcodec_open2(Codec, decoder, nullptr) < 0) {
            why = TVideoFailure::vfUnsupported;
            return false;
        }
        Packet = FF().av_packet_alloc();
        Frame = FF().av_frame_alloc();
        if (!Packet || !Frame) return false;
        why = TVideoFailure::vfNone;
        return true;
    }

    // The next decoded frame of the stream into Frame; false at the end, on an error or a limit.
    bool NextDecoded() {
        // Packets of other streams count as well. The count starts again with each call, while the
        // deadline spans all calls made by one DecodeFrame.
        for (int64_t packets = 0; packets < Limits.MaxPackets; ++packets) {
            // Asked before a packet is read, since the decoder may still hold frames from earlier
            // input. AVERROR(EAGAIN) means that it needs more; any other error ends the search.
            int r = FF().avcodec_receive_frame(Codec, Frame);
            if (r == 0) return true;
            if (r != AVERROR(EAGAIN) || Interrupt(this)) return false;
            r = FF().av_read_frame(Format, Packet);
            if (r < 0) {
                // The end of the data: what the decoder still holds.
                FF().avcodec_send_packet(Codec, nullptr);
                return FF().avcodec_receive_frame(Codec, Frame) == 0;
            }
            // The result is not checked: a packet the decoder rejects is passed over and the loop
            // goes on to the next.
            if (Packet->stream_index == StreamIndex) FF().avcodec_send_packet(Codec, Packet);
            FF().av_packet_unref(Packet);
        }
        return false;
    }

    // Converts Frame at its own size, so only the pixel format changes. The pixels are built in a
    // local vector and moved at the end, which leaves out untouched on failure.
    bool Render(TVideoFrame& out, TVideoFailure& why) {
        const int w = Frame->width, h = Frame->height;
        why = TVideoFailure::vfCorrupt;
        if (w <= 0 || h <= 0) return false;
        // Checked again because the decoded frame can differ in size from what the container
        // stated when the file was opened.
        if (int64_t(w) * h > Limits.MaxPixels) {
            why = TVideoFailure::vfTooLarge;
            return false;
        }
        SwsContext* sws = FF().sws_getContext(w, h, static_cast<AVPixelFormat>(Frame->format), w, h, AV_PIX_FMT_BGR24,
                                              SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws) {
            why = TVideoFailure::vfUnsupported;
            return false;
        }
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
        uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
        // Rows are packed without padding: a width of 5 gives 15 bytes a row. BGR24 is a single
        // plane, so the other entries stay empty.
        int dstStride[4] = {w * 3, 0, 0, 0};
        const int rows = FF().sws_scale(sws, Frame->data, Frame->linesize, 0, h, dst, dstStride);
        FF().sws_freeContext(sws);
        if (rows != h) return false;
        out.Width = w;
        out.Height = h;
        out.Pixels = std::move(pixels);
        why = TVideoFailure::vfNone;
        return true;
    }
};

// Constructor and destructor are defined here because the unique_ptr needs the complete TImpl to
// delete it.
TVideoFrameSource::TVideoFrameSource() : fImpl(std::make_unique<TImpl>()) {}
TVideoFrameSource::~TVideoFrameSource() = default;

std::unique_ptr<TVideoFrameSource> TVideoFrameSource::Open(std::unique_ptr<TStream> stream, const TVideoLimits& limits,
                                                           TVideoFailure* why) {
    TVideoFailure ignored;
    TVideoFailure& failure = why ? *why : ignored;
    failure = TVideoFailure::vfEmpty;
    if (!stream) return nullptr;
    TVideoStreamHeader header;
    if (!ReadVideoStreamHeader(*stream, header, &failure)) return nullptr;
    stream->SetPosition(0);
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<TVideoFrameSource> source(new TVideoFrameSource());
    source->fHeader = header;
    // The stream and the limits must be in place before the call of Open below, which starts the
    // clock from the limits and reads through the stream.
    source->fImpl->Stream = std::move(stream);
    source->fImpl->Limits = limits;
    if (!source->fImpl->Open(failure)) return nullptr;
    return source;
}

std::unique_ptr<TVideoFrameSource> TVideoFrameSource::OpenFile(const std::string& fileName, const TVideoLimits& limits,
                                                               TVideoFailure* why) {
    std::unique_ptr<TStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    } catch (const EFOpenError&) {
        // Covers only a failure to open the file; other exceptions pass to the caller.
        if (why) *why = TVideoFailure::vfEmpty;
        return nullptr;
    }
    return Open(std::move(file), limits, why);
}

bool TVideoFrameSource::DecodeFrame(int64_t index, TVideoFrame& out) {
    TImpl& d = *fImpl;
    // A frame that cannot be had is missing or broken data, unless rendering says otherwise.
    fLastFailure = TVideoFailure::vfCorrupt;
    if (index < 0) return false;
    d.StartClock();
    // Reading in sequence needs no seek: after frame 5, NextFrame is 6 and a request for 6 simply
    // goes on. A repeat of 5 or a jump to 7 seeks.
    if (index != d.NextFrame) {
        // Back to the key frame at or before the one asked for, then forward to it.
        if (FF().av_seek_frame(d.Format, d.StreamIndex, index, AVSEEK_FLAG_BACKWARD) < 0) return false;
        // Drops frames and references from the old position and ends a drain, so that the decoder
        // accepts packets again.
        FF().avcodec_flush_buffers(d.Codec);
        d.NextFrame = -1;
    }
    while (d.NextDecoded()) {
        const int64_t pts = d.Frame->best_effort_timestamp;
        // Timestamps serve as frame indices, as they do in the seek above. A frame without one
        // takes the running count.
        const int64_t at = pts != AV_NOPTS_VALUE ? pts : d.NextFrame;
        d.NextFrame = at >= 0 ? at + 1 : -1;
        // Frames before the target must be decoded, as later ones build on them, but are not
        // rendered. Asked for 7 with a key frame at 5, the loop drops 5 and 6 and renders 7,
        // leaving NextFrame at 8.
        if (at < index && at >= 0) {
            FF().av_frame_unref(d.Frame);
            continue;
        }
        const bool ok = d.Render(out, fLastFailure);
        FF().av_frame_unref(d.Frame);
        return ok;
    }
    // No valid index equals -1, so the next request is forced to seek and flush instead of reading
    // on from an unknown state.
    d.NextFrame = -1;
    return false;
}

} // namespace corvane
