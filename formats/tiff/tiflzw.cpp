// TIFF LZW (TIFF 6.0, section 13): codes most significant bit first, Clear 256, end of
// information 257, and the code width growing one code early (at 511, 1023, 2047).
#include "formats/tiff/tiflzw.h"

#include <cstring>
#include <vector>

#include "image/iereadkit.h"

namespace corvane {

namespace {

constexpr int kLzwClear = 256;
constexpr int kLzwEnd = 257;
constexpr int kLzwFirstFree = 258;
constexpr int kLzwTableSize = 4096;
constexpr int kLzwMinWidth = 9;
constexpr int kLzwMaxWidth = 12;
// Decoded bytes gather in a buffer of this many rows, so a string crossing a row boundary is
// written once.
constexpr int64_t kLzwBufferRows = 50;

} // namespace

struct TTIFFLZWState {
    TTIFFLZWState(const uint8_t* data, int64_t size, int rowLen)
        : Bits(data, size), OldBits(data, size), RowLen(rowLen) {
        // Writers before TIFF 5.0 stored the codes least significant bit first and widened
        // them at 512, 1024, 2048; their strips begin with the bytes of such a Clear code.
        Old = size >= 2 && data[0] == 0 && (data[1] & 1);
        // Room for the rows plus one longest string, so a string is never split.
        Out.resize(static_cast<size_t>(int64_t(rowLen) * kLzwBufferRows + kLzwTableSize + 1));
        for (int i = 0; i < 256; ++i) {
            Prefix[i] = 0;
            First[i] = Suffix[i] = static_cast<uint8_t>(i);
            Length[i] = 1;
        }
    }

    // Decodes until at least one row is buffered, the end code arrives or the data is bad.
    void Fill();
    // Writes string(code) at Out[Used]; the code must be defined.
    void Emit(int code) {
        const int len = Length[code];
        uint8_t* d = Out.data() + Used + len;
        for (int c = code; c >= 256; c = Prefix[c]) *--d = Suffix[c];
        d[-1] = static_cast<uint8_t>(First[code]);
        Used += len;
    }
    // With the table full an encoder that sends no Clear goes on with the codes it has: the
    // entries it would add can never be addressed, so they are dropped (as libtiff does).
    void Add(int prev, uint8_t last) {
        if (Next >= kLzwTableSize) return;
        Prefix[Next] = static_cast<uint16_t>(prev);
        First[Next] = First[prev];
        Suffix[Next] = last;
        Length[Next] = static_cast<uint16_t>(Length[prev] + 1);
        ++Next;
        const int early = Old ? 0 : 1;
        if (Next == 512 - early) Width = 10;
        else if (Next == 1024 - early) Width = 11;
        else if (Next == 2048 - early) Width = 12;
    }

    // The next code, or -1 when the data ends first.
    int Code() {
        if (Old) return OldBits.Get(Width);
        if (Bits.BitsLeft() < Width) return -1;
        return static_cast<int>(Bits.Get(Width));
    }

    TIEBitReaderMSB Bits;
    TIEBitReaderLSB OldBits;
    bool Old = false;
    int RowLen;
    std::vector<uint8_t> Out;
    int64_t Used = 0;         // decoded bytes in Out
    int64_t HandedOut = 0;    // bytes of the row handed out by the last call
    int Width = kLzwMinWidth;
    int Prev = -1;
    int Next = kLzwFirstFree;
    bool Ended = false;
    bool Error = false;
    uint16_t Prefix[kLzwTableSize];
    uint8_t First[kLzwTableSize];
    uint8_t Suffix[kLzwTableSize];
    uint16_t Length[kLzwTableSize];
};

void TTIFFLZWState::Fill() {
    const int64_t limit = int64_t(Out.size()) - kLzwTableSize;
    while (Used < RowLen && !Ended && !Error) {
        // Past the end of the data there is no end code: the strip simply stops.
        int c = Code();
        if (c < 0) {
            Ended = true;
            break;
        }
        if (c == kLzwEnd) {
            Ended = true;
            break;
        }
        if (c == kLzwClear) {
            Next = kLzwFirstFree;
            Width = kLzwMinWidth;
            c = Code();
            if (c < 0 || c == kLzwEnd) { Ended = true; break; }
            if (c > 255) { Error = true; break; }
            Emit(c);
            Prev = c;
            continue;
        }
        if (Prev < 0) {
            // A strip that does not open with Clear starts from the initial table.
            if (c > 255) { Error = true; break; }
            Emit(c);
            Prev = c;
            continue;
        }
        if (c < Next) {
            const uint8_t first = First[c];
            Emit(c);
            Add(Prev, first);
        } else if (c == Next && Next < kLzwTableSize) {
            Add(Prev, First[Prev]);
            Emit(c);
        } else {
            Error = true;
            break;
        }
        Prev = c;
        if (Used > limit) break;
    }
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
        if (rest > 0) std::memmove(s.Out.data(), s.Out.data() + s.HandedOut, static_cast<size_t>(rest));
        s.Used = rest > 0 ? rest : 0;
        s.HandedOut = 0;
    }
    s.Fill();
    if (s.Error) return nullptr;
    if (s.Used < s.RowLen) {
        // The data ended inside the row: the part decoded is handed out, the rest is zero.
        std::memset(s.Out.data() + s.Used, 0, static_cast<size_t>(s.RowLen - s.Used));
        s.HandedOut = s.Used;
    } else {
        s.HandedOut = s.RowLen;
    }
    return s.Out.data();
}

void TIFFLZWCompress() {}

} // namespace corvane
