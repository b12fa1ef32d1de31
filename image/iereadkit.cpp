#include "image/iereadkit.h"

#include "image/iepixelstore.h"

#include <unistd.h>

#include <atomic>
#include <bit>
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

// For example 5 pixels of 8 bits and 3 samples make 120 bits, so 15 bytes; with alignBytes 4 the
// remainder is 3 and one byte of padding gives 16.
std::optional<int64_t> IECheckedRowLen(int64_t width, int64_t bitsPerSample, int64_t samples, int64_t planes,
                                       int64_t alignBytes) {
    if (alignBytes <= 0) return std::nullopt;
    auto bits = IECheckedMul(width, bitsPerSample);
    if (bits) bits = IECheckedMul(*bits, samples);
    if (bits) bits = IECheckedMul(*bits, planes);
    if (!bits) return std::nullopt;
    // Dividing first and adding one for a remainder cannot overflow, whereas adding 7 to a bit
    // count near the int64_t limit could.
    const int64_t bytes = *bits / 8 + (*bits % 8 != 0);
    const int64_t rest = bytes % alignBytes;
    return rest == 0 ? std::optional<int64_t>(bytes) : IECheckedAdd(bytes, alignBytes - rest);
}

TIEPalette256::TIEPalette256(const TRGB* colors, int count) {
    const int n = colors ? std::clamp(count, 0, 256) : 0;
    for (int i = 0; i < n; ++i) Entries[i] = colors[i];
    for (int i = std::max(n, 1); i < 256; ++i) Entries[i] = Entries[0];
    for (int i = 0; i < 256; ++i)
        Packed[i] = uint64_t(Entries[i].b) | (uint64_t(Entries[i].g) << 8) | (uint64_t(Entries[i].r) << 16);
}

void IEDecodeColorTable(const uint8_t* src, int count, int entrySize, TIEColorOrder order, TRGB* out) {
    // TRGB's members are declared b, g, r, so the braces take blue first; stepping by entrySize
    // passes over a fourth byte.
    for (int i = 0; i < count; ++i, src += entrySize)
        out[i] = order == ieOrderBGR ? TRGB{src[0], src[1], src[2]} : TRGB{src[2], src[1], src[0]};
}

int IEReadColorTable(TStream& stream, int count, int entrySize, TIEColorOrder order, TRGB* out) {
    // The two clamps hold the read to at most 256 * 4 bytes, the size of raw; out must have room
    // for the clamped count.
    count = std::clamp(count, 0, 256);
    entrySize = std::clamp(entrySize, 3, 4);
    uint8_t raw[256 * 4];
    const int64_t got = IEReadPadded(stream, raw, int64_t(count) * entrySize);
    IEDecodeColorTable(raw, count, entrySize, order, out);
    // The division drops an entry that was cut short: 47 bytes of a 16-entry, 3-byte table return
    // 15, although the 16th is still decoded with zero for its missing byte.
    return static_cast<int>(got / entrySize);
}

namespace {
// Eight 8-bit indices to 24 bytes of blue, green, red in three 8-byte stores: a third of the
// stores a pixel at a time takes. Every index is read before the first store, so the indices may
// lie in the row being written as far ahead as IEIndicesToBGR allows.
inline void EightIndicesToBGR(const uint8_t* s, const uint64_t* t, uint8_t* dst) {
    const uint64_t p0 = t[s[0]], p1 = t[s[1]], p2 = t[s[2]], p3 = t[s[3]], p4 = t[s[4]], p5 = t[s[5]], p6 = t[s[6]],
                   p7 = t[s[7]];
    const uint64_t w0 = p0 | (p1 << 24) | (p2 << 48);
    const uint64_t w1 = (p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56);
    const uint64_t w2 = (p5 >> 8) | (p6 << 16) | (p7 << 40);
    std::memcpy(dst, &w0, 8);
    std::memcpy(dst + 8, &w1, 8);
    std::memcpy(dst + 16, &w2, 8);
}

// 1-, 2- or 4-bit indices, most significant first: eight pixels take Bits bytes, unpacked to one
// index a byte and put together as 8-bit ones are.
template <int Bits>
void PackedIndicesToBGR(const uint8_t* src, int width, const TIEPalette256& pal, uint8_t* dst) {
    constexpr unsigned kMask = (1u << Bits) - 1;
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 8 <= width; x += 8, src += Bits) {
            uint32_t v = 0;
            for (int i = 0; i < Bits; ++i) v = (v << 8) | src[i];
            uint8_t indices[8];
            for (int j = 0; j < 8; ++j) indices[j] = uint8_t((v >> (Bits * (7 - j))) & kMask);
            EightIndicesToBGR(indices, pal.Packed, dst + int64_t(x) * 3);
        }
    }
    for (const int first = x; x < width; ++x) {
        const int bit = (x - first) * Bits;
        IEPutBGR(dst + int64_t(x) * 3, pal[(src[bit >> 3] >> (8 - Bits - (bit & 7))) & kMask]);
    }
}
} // namespace

void IEIndicesToBGR(const uint8_t* src, int bits, int width, const TIEPalette256& pal, uint8_t* dst) {
    switch (bits) {
    case 8: {
        int x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; x + 8 <= width; x += 8) EightIndicesToBGR(src + x, pal.Packed, dst + int64_t(x) * 3);
        }
        for (; x < width; ++x) IEPutBGR(dst + int64_t(x) * 3, pal[src[x]]);
        return;
    }
    case 4: PackedIndicesToBGR<4>(src, width, pal, dst); return;
    case 2: PackedIndicesToBGR<2>(src, width, pal, dst); return;
    case 1: PackedIndicesToBGR<1>(src, width, pal, dst); return;
    default: return;
    }
}

// src and dst must be separate buffers: the widened output would overwrite packed bytes that are
// still to be read. Depths other than 1, 2, 4 and 8 leave dst untouched.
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
// Building the value from single bytes makes it independent of the host's byte order and of the
// alignment of p.
inline uint32_t Pixel16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 8) | p[1] : uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
} // namespace

// The low three bits of each output byte stay zero, so the brightest pixel, 0x7FFF, becomes 248,
// 248, 248.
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
        // Green has six bits here and is shifted by two, so 0xFFFF gives blue 248, green 252, red
        // 248.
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

// The high byte comes first in big-endian data and second in little-endian: 0x1234 stored as 34 12
// yields 0x12 from offset 1.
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
    const int64_t per = IEBandLength(count, bands);
    if (per >= count) {
        work(0, count);
        return;
    }
    // Every band goes to a thread, kept or new, each held until all are handed out, while the
    // caller waits: a new thread may first share its maker's processor, and one that ran at once
    // would slow the making of the next; the waiting caller leaves that processor to it.
    std::atomic<bool> go{false};
    std::latch done((count + per - 1) / per);
    std::vector<std::thread> threads;
    std::vector<std::pair<int64_t, int64_t>> here;
    for (int64_t from = 0; from < count; from += per) {
        const int64_t to = std::min(count, from + per);
        // A band that throws ends the program, as on a thread of its own.
        auto band = [&go, &work, &done, from, to]() noexcept {
            go.wait(false);
            work(from, to);
            done.count_down();
        };
        if (TBandThreads::Get().Run(band)) continue;
        try {
            threads.emplace_back(band);
        } catch (const std::system_error&) {
            here.emplace_back(from, to); // no thread to be had: the band runs here
        }
    }
    go.store(true);
    go.notify_all();
    for (const auto& [from, to] : here) {
        work(from, to);
        done.count_down();
    }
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
    return static_cast<int>(std::min<int64_t>({kIEMaxBands, cores, outBytes / (kIEBandedMin / 2)}));
}

namespace {
// Rows read into a band's own buffer at a time: small enough to stay in the core's cache
// between the read and the conversion.
constexpr int64_t kIEBandPiece = int64_t(64) << 10;
} // namespace

bool IEReadBandsAt(TStream& stream, int64_t height, int64_t rowLen, int64_t usedLen, int bands, uint8_t* base,
                   const std::function<void(const uint8_t*, int64_t, int64_t)>& take, TProgressRec& progress) {
    const auto total = IECheckedMul(height, rowLen);
    if (height <= 0 || rowLen <= 0 || !total || stream.ReadAt(nullptr, 0, 0) < 0) return false;
    const int64_t start = stream.GetPosition();
    if (start < 0) return false;
    usedLen = std::clamp<int64_t>(usedLen, 0, rowLen);
    std::atomic<bool> cut{false};
    // A piece that fits lives on the band's stack: a buffer from the heap would have each new
    // thread make an allocator arena of its own, mappings changed while the other bands fault in
    // their pages. Longer rows, one a piece, take buffers made here, where a failure to get them
    // reaches the caller.
    const int64_t perBand = IEBandLength(height, bands);
    const bool longRows = !base && rowLen > kIEBandPiece;
    std::vector<uint8_t> onHeap(longRows ? size_t((height + perBand - 1) / perBand) * size_t(rowLen) : 0);
    IERunInBands(height, bands, [&](int64_t from, int64_t to) {
        const int64_t pieceRows = base ? to - from : std::clamp<int64_t>(kIEBandPiece / rowLen, 1, to - from);
        alignas(64) uint8_t onStack[kIEBandPiece];
        uint8_t* const own = longRows ? onHeap.data() + size_t(from / perBand) * size_t(rowLen) : onStack;
        for (int64_t k = from; k < to;) {
            const int64_t n = std::min(pieceRows, to - k);
            const int64_t want = n * rowLen;
            uint8_t* dst = base ? base + k * rowLen : own;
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
// Bit i moves to bit 7 - i, so 0x06 becomes 0x60.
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

// The initialiser is a constant expression, so the table is filled before any dynamic
// initialisation and may be used by static initialisers elsewhere.
const std::array<uint8_t, 256> kIEReversedBits = MakeReversed(std::make_index_sequence<256>{});

} // namespace corvane
