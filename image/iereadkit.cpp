#include "image/iereadkit.h"

#include "image/iepixelstore.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace corvane {

std::optional<int64_t> IECheckedRowLen(int64_t width, int64_t bitsPerSample, int64_t samples, int64_t planes,
                                       int64_t alignBytes) {
    if (alignBytes <= 0) return std::nullopt;
    auto bits = IECheckedMul(width, bitsPerSample);
    if (bits) bits = IECheckedMul(*bits, samples);
    if (bits) bits = IECheckedMul(*bits, planes);
    if (!bits) return std::nullopt;
    const int64_t bytes = *bits / 8 + (*bits % 8 != 0);
    const int64_t rest = bytes % alignBytes;
    return rest == 0 ? std::optional<int64_t>(bytes) : IECheckedAdd(bytes, alignBytes - rest);
}

TIEPalette256::TIEPalette256(const TRGB* colors, int count) {
    const int n = colors ? std::clamp(count, 0, 256) : 0;
    for (int i = 0; i < n; ++i) Entries[i] = colors[i];
    for (int i = std::max(n, 1); i < 256; ++i) Entries[i] = Entries[0];
}

void IEDecodeColorTable(const uint8_t* src, int count, int entrySize, TIEColorOrder order, TRGB* out) {
    for (int i = 0; i < count; ++i, src += entrySize)
        out[i] = order == ieOrderBGR ? TRGB{src[0], src[1], src[2]} : TRGB{src[2], src[1], src[0]};
}

int IEReadColorTable(TStream& stream, int count, int entrySize, TIEColorOrder order, TRGB* out) {
    count = std::clamp(count, 0, 256);
    entrySize = std::clamp(entrySize, 3, 4);
    uint8_t raw[256 * 4];
    const int64_t got = IEReadPadded(stream, raw, int64_t(count) * entrySize);
    IEDecodeColorTable(raw, count, entrySize, order, out);
    return static_cast<int>(got / entrySize);
}

namespace {
constexpr int kPackedTableMinWidth = 256;
} // namespace

void IEIndicesToBGR(const uint8_t* src, int bits, int width, const TIEPalette256& pal, uint8_t* dst) {
    switch (bits) {
    case 8: {
        // A short row costs less pixel by pixel than the table below takes to build.
        if (width < kPackedTableMinWidth) {
            for (int x = 0; x < width; ++x) IEPutBGR(dst + 3 * x, pal[src[x]]);
            return;
        }
        // Whole 4-byte words: the fourth byte of each lands on the next pixel, which overwrites it;
        // the last pixel of the row is written byte by byte so that nothing goes past the row.
        uint32_t packed[256];
        for (int i = 0; i < 256; ++i)
            packed[i] =
                uint32_t(pal.Entries[i].b) | (uint32_t(pal.Entries[i].g) << 8) | (uint32_t(pal.Entries[i].r) << 16);
        int x = 0;
        // A long row is put together a stretch at a time in a buffer that stays in the core's
        // cache and copied out in wide stores: many narrow stores straight into the image's fresh
        // memory measured a fifth slower.
        constexpr int kStretch = 1024;
        uint8_t stretch[kStretch * 3 + 1];
        for (; x + kStretch < width; x += kStretch) {
            for (int i = 0; i < kStretch; ++i) std::memcpy(stretch + 3 * i, &packed[src[x + i]], 4);
            std::memcpy(dst + 3 * x, stretch, size_t(kStretch) * 3);
        }
        for (; x + 1 < width; ++x) std::memcpy(dst + 3 * x, &packed[src[x]], 4);
        if (x < width) IEPutBGR(dst + 3 * x, pal[src[x]]);
        return;
    }
    case 4: {
        int x = 0;
        for (; x + 1 < width; x += 2, ++src, dst += 6) {
            IEPutBGR(dst, pal[*src >> 4]);
            IEPutBGR(dst + 3, pal[*src & 0x0F]);
        }
        if (x < width) IEPutBGR(dst, pal[*src >> 4]);
        return;
    }
    case 2:
    case 1: {
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x, dst += 3) {
            const int bit = x * bits;
            IEPutBGR(dst, pal[(src[bit >> 3] >> (8 - bits - (bit & 7))) & mask]);
        }
        return;
    }
    default: return;
    }
}

void IEUnpackSamples(const uint8_t* src, int bits, int64_t count, uint8_t* dst) {
    if (bits == 8) {
        std::memcpy(dst, src, static_cast<size_t>(count));
        return;
    }
    if (bits != 1 && bits != 2 && bits != 4) return;
    const unsigned mask = (1u << bits) - 1;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bit = i * bits;
        dst[i] = static_cast<uint8_t>((src[bit >> 3] >> (8 - bits - (bit & 7))) & mask);
    }
}

namespace {
inline uint32_t Pixel16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 8) | p[1] : uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
} // namespace

void IERGB555ToBGR(const uint8_t* src, int width, bool bigEndian, uint8_t* dst) {
    for (int x = 0; x < width; ++x, src += 2, dst += 3) {
        const uint32_t p = Pixel16(src, bigEndian);
        dst[0] = static_cast<uint8_t>((p & 0x1F) << 3);
        dst[1] = static_cast<uint8_t>(((p >> 5) & 0x1F) << 3);
        dst[2] = static_cast<uint8_t>(((p >> 10) & 0x1F) << 3);
    }
}

void IERGB565ToBGR(const uint8_t* src, int width, bool bigEndian, uint8_t* dst) {
    for (int x = 0; x < width; ++x, src += 2, dst += 3) {
        const uint32_t p = Pixel16(src, bigEndian);
        dst[0] = static_cast<uint8_t>((p & 0x1F) << 3);
        dst[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
        dst[2] = static_cast<uint8_t>(((p >> 11) & 0x1F) << 3);
    }
}

void IEBGRXToBGR(const uint8_t* src, int width, uint8_t* dst) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

namespace {
void RGBToBGRBytes(const uint8_t* src, int from, int width, uint8_t* dst) {
    src += int64_t(from) * 3;
    dst += int64_t(from) * 3;
    for (int x = from; x < width; ++x, src += 3, dst += 3) {
        const uint8_t r = src[0], g = src[1], b = src[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels a step with one byte shuffle. The 16-byte load and store reach one byte into the
// next pixel, which the store writes back unchanged, so the same row may be both source and
// target; the steps stop while a whole pixel lies beyond the 16 bytes.
__attribute__((target("ssse3"))) int RGBToBGRShuffle(const uint8_t* src, int width, uint8_t* dst) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    for (; x + 6 <= width; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + int64_t(x) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + int64_t(x) * 3), _mm_shuffle_epi8(v, order));
    }
    return x;
}
// Sixteen grey levels to 48 bytes with three byte shuffles.
__attribute__((target("ssse3"))) int GrayToBGRShuffle(const uint8_t* src, int width, bool invert, uint8_t* dst) {
    const __m128i lo = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i mid = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i hi = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const __m128i flip = _mm_set1_epi8(invert ? char(-1) : 0);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), flip);
        uint8_t* d = dst + int64_t(x) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(v, mid));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(v, hi));
    }
    return x;
}
// Asked on the first row rather than at start: one CPUID, where the compiler's feature probe
// would run a dozen of them (each a trap under a hypervisor) before main.
bool HasShuffle() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
    }();
    return has;
}
#endif
} // namespace

void IERGBToBGR(const uint8_t* src, int width, uint8_t* dst) {
    int done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HasShuffle()) done = RGBToBGRShuffle(src, width, dst);
#endif
    RGBToBGRBytes(src, done, width, dst);
}

void IEGrayToBGR(const uint8_t* src, int width, bool invert, uint8_t* dst) {
    int x = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HasShuffle()) x = GrayToBGRShuffle(src, width, invert, dst);
#endif
    const uint8_t flip = invert ? 0xFF : 0x00;
    for (uint8_t* d = dst + int64_t(x) * 3; x < width; ++x, d += 3) d[0] = d[1] = d[2] = uint8_t(src[x] ^ flip);
}

void IE16To8(const uint8_t* src, int64_t count, bool bigEndian, uint8_t* dst) {
    const int hi = bigEndian ? 0 : 1;
    for (int64_t i = 0; i < count; ++i) dst[i] = src[2 * i + hi];
}

namespace {

// Threads kept for the life of the process, each waiting for a band: a band started on one costs
// a wake-up rather than a thread's start and end. A thread busy with another caller's band is
// not waited for: the band gets a thread of its own, as it would without the kept ones.
class TBandThreads {
public:
    static TBandThreads& Get() {
        static TBandThreads* kept = new TBandThreads; // never destroyed: its threads outlive main
        return *kept;
    }
    // Runs task on a kept thread; false when none is free or can be started.
    bool Run(std::function<void()> task) {
        // A child made by fork has none of its parent's threads.
        if (getpid() != fPid) return false;
        TSlot* slot = nullptr;
        {
            std::lock_guard lock(fMutex);
            for (const std::unique_ptr<TSlot>& s : fSlots)
                if (!s->Busy) {
                    slot = s.get();
                    break;
                }
            if (!slot) {
                if (fSlots.size() >= kMaxKept) return false;
                auto made = std::make_unique<TSlot>();
                try {
                    std::thread(&TBandThreads::Serve, this, made.get()).detach();
                } catch (const std::system_error&) {
                    return false;
                }
                slot = made.get();
                fSlots.push_back(std::move(made));
            }
            slot->Busy = true;
        }
        {
            std::lock_guard lock(slot->Mutex);
            slot->Task = std::move(task);
        }
        slot->Wake.notify_one();
        return true;
    }

private:
    struct TSlot {
        std::mutex Mutex;
        std::condition_variable Wake;
        std::function<void()> Task;
        bool Busy = false; // claimed by a caller: under the threads' mutex
    };
    static constexpr size_t kMaxKept = 16;

    // Room for every slot at once: a slot whose thread is started is never lost to a failed push.
    TBandThreads() { fSlots.reserve(kMaxKept); }

    void Serve(TSlot* slot) {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(slot->Mutex);
                slot->Wake.wait(lock, [slot] { return bool(slot->Task); });
                task = std::move(slot->Task);
                slot->Task = nullptr;
            }
            task();
            std::lock_guard lock(fMutex);
            slot->Busy = false;
        }
    }

    const pid_t fPid = getpid();
    std::mutex fMutex;
    std::vector<std::unique_ptr<TSlot>> fSlots;
};

} // namespace

void IERunInBands(int64_t count, int bands, const std::function<void(int64_t, int64_t)>& work) {
    if (count <= 0) return;
    bands = static_cast<int>(std::clamp<int64_t>(bands, 1, count));
    const int64_t per = (count + bands - 1) / bands;
    const int started = static_cast<int>((count + per - 1) / per) - 1;
    std::latch done(started);
    std::vector<std::thread> threads;
    for (int i = 1; i <= started; ++i) {
        const int64_t from = int64_t(i) * per, to = std::min(count, from + per);
        // A band that throws ends the program, as on a thread of its own.
        auto band = [&work, &done, from, to]() noexcept {
            work(from, to);
            done.count_down();
        };
        if (TBandThreads::Get().Run(band)) continue;
        try {
            threads.emplace_back(band);
        } catch (const std::system_error&) {
            band(); // no thread to be had: the band runs here
        }
    }
    work(0, std::min(count, per));
    done.wait();
    for (std::thread& t : threads) t.join();
}

bool IEAllocateImageForBands(TIEBitmap& bitmap, int64_t width, int64_t height, TIEPixelFormat pixelFormat,
                             TProgressRec& progress, std::string_view format) {
    const int64_t rowBytes = IECheckedRowLen(width, IEBitsPerPixel(pixelFormat), 1, 1, 4).value_or(0);
    if (progress.ProgressEvent || height < 2 || IEBandsFor(IECheckedMul(rowBytes, height).value_or(0)) < 2)
        return IEAllocateImage(bitmap, width, height, pixelFormat, progress, format);
    const TIENoPrefaultScope scope;
    return IEAllocateImage(bitmap, width, height, pixelFormat, progress, format);
}

int IEBandsFor(int64_t outBytes) {
    if (outBytes < kIEBandedMin) return 1;
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return static_cast<int>(std::min<int64_t>({4, cores, outBytes / (kIEBandedMin / 2)}));
}

namespace {
// Rows read into a band's own buffer at a time: small enough to stay in the core's cache
// between the read and the conversion.
constexpr int64_t kIEBandPiece = int64_t(256) << 10;
} // namespace

bool IEReadBandsAt(TStream& stream, int64_t height, int64_t rowLen, int64_t usedLen, int bands, uint8_t* base,
                   const std::function<void(const uint8_t*, int64_t, int64_t)>& take, TProgressRec& progress) {
    const auto total = IECheckedMul(height, rowLen);
    if (height <= 0 || rowLen <= 0 || !total || stream.ReadAt(nullptr, 0, 0) < 0) return false;
    const int64_t start = stream.GetPosition();
    if (start < 0) return false;
    usedLen = std::clamp<int64_t>(usedLen, 0, rowLen);
    std::atomic<bool> cut{false};
    IERunInBands(height, bands, [&](int64_t from, int64_t to) {
        const int64_t pieceRows = base ? to - from : std::clamp<int64_t>(kIEBandPiece / rowLen, 1, to - from);
        std::vector<uint8_t> own(base ? 0 : static_cast<size_t>(pieceRows * rowLen));
        for (int64_t k = from; k < to;) {
            const int64_t n = std::min(pieceRows, to - k);
            const int64_t want = n * rowLen;
            uint8_t* dst = base ? base + k * rowLen : own.data();
            const int64_t got = std::max<int64_t>(0, stream.ReadAt(dst, want, start + k * rowLen));
            if (got < want) {
                std::memset(dst + got, 0, static_cast<size_t>(want - got));
                // The piece's last row is the first to miss bytes.
                if ((n - 1) * rowLen + usedLen > got) cut.store(true, std::memory_order_relaxed);
            }
            if (take) take(dst, k, n);
            k += n;
        }
    });
    if (cut.load()) progress.MarkTruncated();
    const int64_t avail = std::max<int64_t>(0, stream.GetSize() - start);
    stream.SetPosition(start + std::min(*total, avail));
    return true;
}

bool IEReadRowsContiguous(TStream& stream, uint8_t* base, int64_t height, int64_t rowLen, int64_t usedLen,
                          TProgressRec& progress) {
    if (height <= 0 || rowLen <= 0) return true;
    usedLen = std::clamp<int64_t>(usedLen, 0, rowLen);
    if (progress.Aborted()) return false;
    // Without a progress event the rows may be shared out among threads.
    const int bands = progress.ProgressEvent || height < 2 ? 1 : IEBandsFor(IECheckedMul(height, rowLen).value_or(0));
    if (bands > 1 && IEReadBandsAt(stream, height, rowLen, usedLen, bands, base, nullptr, progress))
        return !progress.Aborted();
    // Without a progress event nothing can raise the flag midway: one read takes all rows.
    const int64_t rowsPerBlock = progress.ProgressEvent ? std::max<int64_t>(1, kIERowBlock / rowLen) : height;
    for (int64_t k = 0; k < height;) {
        if (progress.Aborted()) return false;
        const int64_t rows = std::min(rowsPerBlock, height - k);
        const int64_t got = IEReadPadded(stream, base + k * rowLen, rows * rowLen);
        for (int64_t i = 0; i < rows; ++i, ++k) {
            if (progress.Step(k)) return false;
            if (i * rowLen + usedLen > got) progress.MarkTruncated();
        }
    }
    return true;
}

bool IEReadImageRows(TStream& stream, TIEBitmap& bitmap, int64_t height, int64_t rowLen, int64_t usedLen, bool topDown,
                     TProgressRec& progress) {
    const int64_t imageRowLen = bitmap.GetRowLen();
    if (imageRowLen != rowLen) {
        const size_t len = static_cast<size_t>(std::min(imageRowLen, rowLen));
        return IEReadRowsToImage(stream, bitmap, height, rowLen, usedLen, topDown, progress,
                                 [len](const uint8_t* src, uint8_t* dst) { std::memcpy(dst, src, len); });
    }
    // The rows of a bottom-up heap image lie in the file's own order.
    if (!topDown && bitmap.GetLocation() == ieMemory && height > 1) {
        uint8_t* first = bitmap.GetScanLine(static_cast<int>(height - 1));
        if (bitmap.GetScanLine(0) == first + (height - 1) * rowLen)
            return IEReadRowsContiguous(stream, first, height, rowLen, usedLen, progress);
    }
    if (!progress.ProgressEvent && bitmap.GetLocation() != ieFile && height > 1 &&
        IEBandsFor(IECheckedMul(height, rowLen).value_or(0)) > 1)
        return IEReadRowsToImage(
            stream, bitmap, height, rowLen, usedLen, topDown, progress,
            [rowLen](const uint8_t* src, uint8_t* dst) { std::memcpy(dst, src, static_cast<size_t>(rowLen)); });
    return IEReadRowsInto(stream, height, rowLen, usedLen, progress,
                          [&](int64_t k) { return bitmap.GetScanLine(IEImageRow(k, height, topDown)); });
}

namespace {
constexpr uint8_t Reverse(unsigned v) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1u) << (7 - i);
    return static_cast<uint8_t>(r);
}
template <size_t... I>
constexpr std::array<uint8_t, 256> MakeReversed(std::index_sequence<I...>) {
    return {Reverse(I)...};
}
} // namespace

const std::array<uint8_t, 256> kIEReversedBits = MakeReversed(std::make_index_sequence<256>{});

} // namespace corvane
