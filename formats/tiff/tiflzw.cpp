// TIFF LZW (TIFF 6.0, section 13): codes most significant bit first, Clear 256, end of
// information 257, and the code width growing one code early (at 511, 1023, 2047).
#include "formats/tiff/tiflzw.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "image/iereadkit.h"

namespace corvane {

namespace {

constexpr int kLzwClear = 256;
constexpr int kLzwEnd = 257;
constexpr int kLzwFirstFree = 258;
constexpr int kLzwTableSize = 4096;
constexpr int kLzwMinWidth = 9;
constexpr int kLzwInline = 8;
// The short strings are kept as the bytes of one 64-bit number, first byte lowest.
static_assert(std::endian::native == std::endian::little);

} // namespace

struct TTIFFLZWState {
    TTIFFLZWState(const uint8_t* data, int64_t size, int rowLen)
        : Data(data), Size(size < 0 ? 0 : size), OldBits(data, size), RowLen(rowLen) {
        // Writers before TIFF 5.0 stored the codes least significant bit first and widened
        // them at 512, 1024, 2048; their strips begin with the bytes of such a Clear code.
        Old = size >= 2 && data[0] == 0 && (data[1] & 1);
        // Room for a row plus one longest string (and the 8-byte copy of a short one), so a
        // string is never split; left unzeroed, as only decoded bytes are handed out.
        Out.reset(new uint8_t[static_cast<size_t>(int64_t(rowLen) + kLzwTableSize + kLzwInline + 1)]);
        for (int i = 0; i < 256; ++i) {
            Prefix[i] = 0;
            Suffix[i] = static_cast<uint8_t>(i);
            Length[i] = 1;
            Inline[i] = uint64_t(i);
        }
    }

    // Decodes until at least one row is buffered, the end code arrives or the data is bad.
    void Fill();

    // Codes most significant bit first, read through a 64-bit window.
    const uint8_t* Data;
    int64_t Size;
    int64_t Next8 = 0;
    uint64_t Acc = 0;
    int Count = 0;
    TIEBitReaderLSB OldBits;
    bool Old = false;
    int RowLen;
    std::unique_ptr<uint8_t[]> Out;
    int64_t Used = 0;      // decoded bytes in Out
    int64_t HandedOut = 0; // bytes of the row handed out by the last call
    int Width = kLzwMinWidth;
    int Prev = -1;
    int Next = kLzwFirstFree;
    bool Ended = false;
    bool Error = false;
    uint16_t Prefix[kLzwTableSize];
    uint8_t Suffix[kLzwTableSize];
    uint16_t Length[kLzwTableSize];
    // The first eight bytes of each string, first byte lowest: strings of up to eight bytes are
    // written in one store, longer ones walk back only to their eight-byte prefix.
    uint64_t Inline[kLzwTableSize];
};

void TTIFFLZWState::Fill() {
    // The hot state lives in locals: the byte stores into the output could otherwise alias it.
    uint8_t* const out = Out.get();
    int64_t used = Used;
    int width = Width, prev = Prev, next = Next;
    uint64_t acc = Acc;
    int count = Count;
    int64_t next8 = Next8;
    const int early = Old ? 0 : 1;
    const int64_t rowLen = RowLen;

    auto code = [&]() __attribute__((always_inline))->int {
        if (Old) return OldBits.Get(width);
        if (count < width) {
            if (next8 + 8 <= Size) {
                uint64_t w;
                std::memcpy(&w, Data + next8, 8);
                w = __builtin_bswap64(w);
                const int take = (64 - count) >> 3;
                acc |= (take == 8 ? w : (w >> (64 - 8 * take))) << (64 - count - 8 * take);
                next8 += take;
                count += 8 * take;
            } else {
                while (count <= 56 && next8 < Size) {
                    acc |= uint64_t(Data[next8++]) << (56 - count);
                    count += 8;
                }
                if (count < width) return -1;
            }
        }
        const int c = static_cast<int>(acc >> (64 - width));
        acc <<= width;
        count -= width;
        return c;
    };
    auto emit = [&](int c) __attribute__((always_inline)) {
        const int len = Length[c];
        uint8_t* base = out + used;
        if (len > kLzwInline) {
            uint8_t* d = base + len;
            while (Length[c] > kLzwInline) {
                *--d = Suffix[c];
                c = Prefix[c];
            }
        }
        std::memcpy(base, &Inline[c], kLzwInline);
        used += len;
    };
    // A full table without a Clear code is not an error: decoding goes on with the codes it has.
    auto add = [&](int p, uint8_t last) __attribute__((always_inline)) {
        if (next >= kLzwTableSize) return;
        const int len = Length[p];
        Prefix[next] = static_cast<uint16_t>(p);
        Suffix[next] = last;
        Length[next] = static_cast<uint16_t>(len + 1);
        Inline[next] = len < kLzwInline ? Inline[p] | (uint64_t(last) << (8 * len)) : Inline[p];
        ++next;
        if (next == 512 - early)
            width = 10;
        else if (next == 1024 - early)
            width = 11;
        else if (next == 2048 - early)
            width = 12;
    };
    auto first = [&](int c) { return static_cast<uint8_t>(Inline[c]); };

    while (used < rowLen) {
        // Past the end of the data there is no end code: the strip simply stops.
        int c = code();
        if (c < 0 || c == kLzwEnd) {
            Ended = true;
            break;
        }
        if (c == kLzwClear) {
            next = kLzwFirstFree;
            width = kLzwMinWidth;
            c = code();
            if (c < 0 || c == kLzwEnd) {
                Ended = true;
                break;
            }
            if (c > 255) {
                Error = true;
                break;
            }
            emit(c);
            prev = c;
            continue;
        }
        if (prev < 0) {
            // A strip that does not open with Clear starts from the initial table.
            if (c > 255) {
                Error = true;
                break;
            }
            emit(c);
            prev = c;
            continue;
        }
        if (c < next) {
            emit(c);
            add(prev, first(c));
        } else if (c == next && next < kLzwTableSize) {
            add(prev, first(prev));
            emit(c);
        } else {
            Error = true;
            break;
        }
        prev = c;
    }
    Used = used;
    Width = width;
    Prev = prev;
    Next = next;
    Acc = acc;
    Count = count;
    Next8 = next8;
}

uint8_t* TIFFLZWDecompress(const uint8_t* data, int64_t dataLen, int rowLen, TTIFFLZWState** state) {
    if (!state) return nullptr;
    if (!data && *state) {
        delete *state;
        *state = nullptr;
        return nullptr;
    }
    if (!*state) {
        if (!data || rowLen <= 0) return nullptr;
        *state = new TTIFFLZWState(data, dataLen, rowLen);
    }
    TTIFFLZWState& s = **state;
    if (s.Error) return nullptr;
    if (s.HandedOut > 0) {
        const int64_t rest = s.Used - s.HandedOut;
        if (rest > 0) std::memmove(s.Out.get(), s.Out.get() + s.HandedOut, static_cast<size_t>(rest));
        s.Used = rest > 0 ? rest : 0;
        s.HandedOut = 0;
    }
    if (!s.Ended) s.Fill();
    if (s.Error) return nullptr;
    if (s.Used < s.RowLen) {
        // The data ended inside the row: the part decoded is handed out, the rest is zero.
        std::memset(s.Out.get() + s.Used, 0, static_cast<size_t>(s.RowLen - s.Used));
        s.HandedOut = s.Used;
    } else {
        s.HandedOut = s.RowLen;
    }
    return s.Out.get();
}

} // namespace corvane
