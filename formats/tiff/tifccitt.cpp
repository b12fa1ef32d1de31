#include "formats/tiff/tifccitt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "image/iereadkit.h"

namespace corvane {

namespace {

struct TCode {
    const char* Bits;
    int Run;
};

// ITU-T T.4 tables 2 and 3: terminating codes 0..63, then make-up codes 64..1728.
constexpr TCode kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},         {"1011", 4},
    {"1100", 5},         {"1110", 6},         {"1111", 7},         {"10011", 8},        {"10100", 9},
    {"00111", 10},       {"01000", 11},       {"001000", 12},      {"000011", 13},      {"110100", 14},
    {"110101", 15},      {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},     {"0101000", 24},
    {"0101011", 25},     {"0010011", 26},     {"0100100", 27},     {"0011000", 28},     {"00000010", 29},
    {"00000011", 30},    {"00011010", 31},    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},
    {"00010100", 35},    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},    {"00101101", 44},
    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},    {"00001011", 48},    {"01010010", 49},
    {"01010011", 50},    {"01010100", 51},    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},
    {"01011000", 55},    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},    {"11011", 64},
    {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},   {"00110111", 384},
    {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},   {"011001100", 704},
    {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

constexpr TCode kBlackCodes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// T.4 table 4: extended make-up codes, the same for both colours.
constexpr TCode kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// Longest run code: 13 bits (black make-up). Codes of eight or more leading zeros (end of line
// with its fill, the no-op patterns) are told apart by counting the zeros instead.
constexpr int kLookupBits = 13;

enum TKind : uint8_t { kNone = 0, kTerminating = 1, kMakeUp = 2 };

struct TEntry {
    int16_t Run = 0;
    uint8_t Len = 0;
    uint8_t Kind = kNone;
};

// A code written as its bits, most significant first.
constexpr int CodeLength(const char* bits) { return static_cast<int>(std::string_view(bits).size()); }
constexpr unsigned CodeValue(const char* bits) {
    unsigned code = 0;
    for (const char b : std::string_view(bits)) code = (code << 1) | unsigned(b == '1');
    return code;
}

struct TTables {
    TEntry White[1 << kLookupBits];
    TEntry Black[1 << kLookupBits];
    bool Valid = true;

    constexpr TTables() {
        for (const TCode& c : kWhiteCodes) Add(White, c);
        for (const TCode& c : kBlackCodes) Add(Black, c);
        for (const TCode& c : kExtendedCodes) {
            Add(White, c);
            Add(Black, c);
        }
    }
    constexpr void Add(TEntry* table, const TCode& c) {
        const int len = CodeLength(c.Bits);
        const unsigned code = CodeValue(c.Bits);
        const unsigned first = code << (kLookupBits - len), n = 1u << (kLookupBits - len);
        for (unsigned i = first; i < first + n; ++i) {
            if (table[i].Kind != kNone) Valid = false;
            table[i].Run = static_cast<int16_t>(c.Run);
            table[i].Len = static_cast<uint8_t>(len);
            table[i].Kind = c.Run < 64 ? kTerminating : kMakeUp;
        }
    }
};

// Built by the compiler, so that a start neither fills nor maps them until a fax strip is read.
constexpr TTables gTables;

// The codes up to nine bits long by the next nine bits, a few cache lines beside the full
// tables: kNone sends a longer code (or none) to the full table.
constexpr int kShortBits = 9;
struct TShortTables {
    TEntry White[1 << kShortBits];
    TEntry Black[1 << kShortBits];
    constexpr TShortTables() {
        for (int i = 0; i < (1 << kShortBits); ++i) {
            const TEntry& w = gTables.White[i << (kLookupBits - kShortBits)];
            const TEntry& b = gTables.Black[i << (kLookupBits - kShortBits)];
            White[i] = Signed(w);
            Black[i] = Signed(b);
        }
    }
    // Make-up runs negative.
    static constexpr TEntry Signed(TEntry e) {
        if (e.Len > kShortBits) return TEntry{};
        if (e.Kind == kMakeUp) e.Run = static_cast<int16_t>(-e.Run);
        return e;
    }
};
constexpr TShortTables gShort;

// A horizontal-mode pair of terminating codes (the run of a0's colour, then the other) that
// fits in the next ten bits, by those bits: the runs in bits 0-5 and 6-11, the length of both
// codes in bits 12-15; 0 when the pair is longer or holds a make-up code.
constexpr int kPairBits = 10;
struct TPairTables {
    uint16_t White[1 << kPairBits] = {};
    uint16_t Black[1 << kPairBits] = {};
    constexpr TPairTables() {
        for (unsigned i = 0; i < (1u << kPairBits); ++i) {
            White[i] = Pair(gTables.White, gTables.Black, i);
            Black[i] = Pair(gTables.Black, gTables.White, i);
        }
    }
    static constexpr uint16_t Pair(const TEntry* first, const TEntry* second, unsigned i) {
        const TEntry& e1 = first[i << (kLookupBits - kPairBits)];
        if (e1.Kind != kTerminating || e1.Len > kPairBits) return 0;
        const unsigned rest = (i << e1.Len) & ((1u << kPairBits) - 1);
        const TEntry& e2 = second[rest << (kLookupBits - kPairBits)];
        if (e2.Kind != kTerminating || e1.Len + e2.Len > kPairBits) return 0;
        return static_cast<uint16_t>(e1.Run | (e2.Run << 6) | ((e1.Len + e2.Len) << 12));
    }
};
constexpr TPairTables gPairs;

// Two-dimensional mode codes (T.4 table 4/T.6 table 1).
enum TMode { mPass, mHorizontal, mV0, mVR1, mVR2, mVR3, mVL1, mVL2, mVL3, mExtension, mEOL, mNoMatch };

enum TCodeResult { rRun, rEOL, rNoOp, rNoMatch };

// Bits of the strip, most significant first, read at any bit position; zeros past the end.
class TBitWindow {
public:
    // lsbFirst: each byte holds its first bit in its least significant bit (FillOrder 2).
    TBitWindow(const uint8_t* data, int64_t size, bool lsbFirst = false)
        : fData(data), fSize(size < 0 ? 0 : size), fLsbFirst(lsbFirst) {}
    uint32_t Peek32(int64_t pos) const {
        // Codes are read one after another: the 64 bits loaded last serve the next ones, so the
        // decode waits on a shift instead of a load.
        uint64_t off = static_cast<uint64_t>(pos - fWindowBit);
        if (off > 32) {
            fWindowBit = pos & ~int64_t(7);
            fWindow = Load(pos >> 3);
            off = static_cast<uint64_t>(pos & 7);
        }
        return static_cast<uint32_t>((fWindow << off) >> 32);
    }
    uint64_t Load(int64_t i) const {
        uint64_t w = 0;
        if (i + 8 <= fSize) {
            std::memcpy(&w, fData + i, 8);
            w = __builtin_bswap64(w);
        } else {
            for (int k = 0; k < 8; ++k) w = (w << 8) | (i + k < fSize ? fData[i + k] : 0u);
        }
        return fLsbFirst ? ReverseEachByte(w) : w;
    }
    int64_t Bits() const { return fSize * 8; }

private:
    static uint64_t ReverseEachByte(uint64_t w) {
        w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
        w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
        return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
    }
    const uint8_t* fData;
    int64_t fSize;
    bool fLsbFirst;
    mutable uint64_t fWindow = 0;
    mutable int64_t fWindowBit = INT64_MIN / 2; // bit position of the window's first bit
};

// The bits from a position on, left-aligned in a register: a code is looked up by the top bits
// and dropped by a shift, with a reload only when fewer than 32 bits are left.
class TBitReader {
public:
    TBitReader(const TBitWindow& bits, int64_t pos) : fBits(bits) { Seek(pos); }
    uint32_t Peek32() const { return static_cast<uint32_t>(fWord >> 32); }
    unsigned Top7() const { return static_cast<unsigned>(fWord >> 57); }
    __attribute__((always_inline)) void Skip(int len) {
        fWord <<= len;
        fLeft -= len;
        Pos += len;
        if (fLeft < 32) [[unlikely]]
            Seek(Pos);
    }
    void Seek(int64_t pos) {
        Pos = pos;
        fWord = fBits.Load(pos >> 3) << (pos & 7);
        fLeft = 64 - static_cast<int>(pos & 7);
    }
    int64_t Pos = 0;

private:
    const TBitWindow& fBits;
    uint64_t fWord = 0;
    int fLeft = 0;
};

class TDecoder {
public:
    TDecoder(const uint8_t* data, int64_t size, int width, bool lsbFirst = false)
        : fBits(data, size, lsbFirst), fWidth(std::max(width, 0)) {
        fCur.resize(64);
    }

    // One-dimensional row from pos; the changing elements land in fCur.
    int64_t Row1D(int64_t pos);
    int64_t Row2D(int64_t pos, TCCITTRef& ref, bool byteAligned);
    // Paints the row decoded last (its changes are the reference now).
    void Paint(uint8_t* row, const TCCITTRef& ref) const;
    // This row becomes the reference; the old reference's storage is reused for the next row.
    void StoreReference(TCCITTRef& ref) {
        fCur.resize(fN);
        ref.Changes.swap(fCur);
        for (int i = 0; i < 3; ++i) ref.Changes.push_back(fWidth);
        fN = 0;
    }

private:
    // The code of one run of the colour at pos.
    __attribute__((always_inline)) static TCodeResult RunCode(const TBitWindow& bits, int64_t pos, bool black, int& run,
                                                              int& len) {
        return RunCodeOf(bits.Peek32(pos), black, run, len);
    }
    // The same from the next 32 bits.
    __attribute__((always_inline)) static TCodeResult RunCodeOf(uint32_t w, bool black, int& run, int& len) {
        // The index apart from the choice of table: GCC 12 with -fsanitize=shift reads a stale
        // register for a shift inside the choice.
        const unsigned shortIndex = w >> (32 - kShortBits);
        const TEntry& s = (black ? gShort.Black : gShort.White)[shortIndex];
        if (s.Kind != kNone) {
            run = s.Run;
            len = s.Len;
            return rRun;
        }
        if ((w >> 24) == 0) {
            const int z = w == 0 ? 32 : __builtin_clz(w);
            len = z + 1;
            if (z >= 11 && z < 32) return rEOL;
            if (z >= 8 && z <= 10) return rNoOp;
            len = 1;
            return rNoMatch;
        }
        const unsigned index = w >> (32 - kLookupBits);
        const TEntry& e = (black ? gTables.Black : gTables.White)[index];
        if (e.Kind == kNone) {
            len = 1;
            return rNoMatch;
        }
        run = e.Kind == kMakeUp ? -e.Run : e.Run;
        len = e.Len;
        return rRun;
    }
    static TMode ModeCode(const TBitWindow& bits, int64_t pos, int& len);
    // Makes the run of the colour from a0 on: a change is recorded when the colour differs
    // from the colour of the changes so far.
    __attribute__((always_inline)) void Change(int32_t at, bool black) {
        if (((fN & 1) != 0) != black) {
            if (fN != 0 && at < fCur[fN - 1]) at = fCur[fN - 1];
            if (fN == fCur.size()) [[unlikely]]
                Grow();
            fCur[fN++] = std::min(at, fWidth);
        }
    }
    __attribute__((noinline)) void Grow() {
        // Within the capacity a row before left, only the added entries are cleared.
        fCur.resize(fCur.size() + 256);
    }
    // Change on locals: a store through the pointer may not be taken to move the count or the
    // width.
    class TChangeWriter {
    public:
        explicit TChangeWriter(TDecoder& d) : fD(d) { Load(); }
        __attribute__((always_inline)) void Put(int32_t at, bool black) {
            if (((fN & 1) != 0) != black) {
                if (fN != 0 && at < fP[fN - 1]) at = fP[fN - 1];
                if (fN == fRoom) [[unlikely]] {
                    Store();
                    fD.Grow();
                    Load();
                }
                fP[fN++] = std::min(at, fWidth);
            }
        }
        void Load() {
            fP = fD.fCur.data();
            fN = fD.fN;
            fRoom = fD.fCur.size();
            fWidth = fD.fWidth;
        }
        void Store() const { fD.fN = fN; }

    private:
        TDecoder& fD;
        int32_t* fP = nullptr;
        size_t fN = 0, fRoom = 0;
        int32_t fWidth = 0;
    };
    bool AtEnd(int64_t pos) const { return pos >= fBits.Bits(); }
    // A horizontal-mode run: make-up codes, then a terminating code. False at an end of line
    // (pos stays at it) or at the end of the data.
    __attribute__((always_inline)) inline bool ReadRun(TBitReader& in, int64_t end, bool black, int64_t& run);
    int64_t Uncompressed(int64_t pos, int32_t& a0, bool& black);

    TBitWindow fBits;
    int32_t fWidth;
    // The changes of the row being decoded: the first fN entries of fCur, its size the room.
    std::vector<int32_t> fCur;
    size_t fN = 0;
};

int64_t TDecoder::Row1D(int64_t pos) {
    fN = 0;
    int64_t a = 0;
    bool black = false, makeUp = false, started = false;
    while ((a < fWidth || makeUp) && !AtEnd(pos)) {
        int run = 0, len = 1;
        const TCodeResult r = RunCode(fBits, pos, black, run, len);
        if (r == rNoMatch || r == rNoOp) {
            pos += len;
            continue;
        }
        if (r == rEOL) {
            if (!started) {
                pos += len;
                continue;
            }
            // An end of line inside the row ends it; it is left for the next row to read.
            if (black) Change(static_cast<int32_t>(std::min<int64_t>(a, fWidth)), true), Change(fWidth, false);
            return pos;
        }
        started = true;
        pos += len;
        if (run < 0) {
            a = std::min<int64_t>(a - run, fWidth);
            makeUp = true;
            continue;
        }
        a = std::min<int64_t>(a + run, fWidth);
        makeUp = false;
        black = !black;
        Change(static_cast<int32_t>(a), black);
    }
    return pos;
}

// a1 - b1 of the vertical modes, by mode.
constexpr int8_t kDelta[] = {0, 0, 0, 1, 2, 3, -1, -2, -3, 0, 0, 0};
// Mode, length and vertical offset side by side: one load per mode code.
struct TModeEntry {
    uint8_t Mode = 0;
    uint8_t Len = 0;
    int8_t Delta = 0;
};
// The mode codes up to seven bits long, looked up by the next seven bits; length 0 marks
// patterns that begin with six zeros (extensions, end of line, no match), decided bit by bit.
struct TModeTable {
    TModeEntry E[128] = {};
    constexpr TModeTable() {
        const struct {
            const char* Bits;
            TMode Mode;
        } codes[] = {{"1", mV0},       {"001", mHorizontal}, {"011", mVR1},     {"010", mVL1},    {"0001", mPass},
                     {"000011", mVR2}, {"000010", mVL2},     {"0000011", mVR3}, {"0000010", mVL3}};
        for (const auto& c : codes) {
            const int len = CodeLength(c.Bits);
            const unsigned code = CodeValue(c.Bits);
            for (unsigned i = code << (7 - len); i < (code + 1) << (7 - len); ++i) {
                E[i] = TModeEntry{static_cast<uint8_t>(c.Mode), static_cast<uint8_t>(len), kDelta[c.Mode]};
            }
        }
    }
};
constexpr TModeTable gModes;

TMode TDecoder::ModeCode(const TBitWindow& bits, int64_t pos, int& len) {
    const uint32_t w = bits.Peek32(pos);
    const unsigned top = w >> 25;
    if (gModes.E[top].Len != 0) {
        len = gModes.E[top].Len;
        return static_cast<TMode>(gModes.E[top].Mode);
    }
    if ((w >> 22) == 0xF) {
        len = 10;
        return mExtension;
    } // 0000001111
    if ((w >> 20) == 0xF) {
        len = 12;
        return mExtension;
    } // 000000001111 (one-dimensional form)
    const int z = w == 0 ? 32 : __builtin_clz(w);
    if (z >= 11 && z < 32) {
        len = z + 1;
        return mEOL;
    }
    len = z == 32 ? 32 : 1;
    return mNoMatch;
}

inline bool TDecoder::ReadRun(TBitReader& in, int64_t end, bool black, int64_t& run) {
    run = 0;
    while (in.Pos < end) {
        int r = 0, len = 1;
        const TCodeResult k = RunCodeOf(in.Peek32(), black, r, len);
        if (k == rEOL) return false;
        in.Skip(len);
        if (k != rRun) continue;
        if (r < 0) {
            run = std::min<int64_t>(run - r, fWidth);
            continue;
        }
        run = std::min<int64_t>(run + r, fWidth);
        return true;
    }
    return false;
}

// T.4 uncompressed mode: k zeros and a one (k < 5) are k white pixels and a black one, five
// zeros and a one five white pixels; k zeros (6..10) and a one leave the mode after k - 6 white
// pixels, and the next bit gives the colour that follows.
int64_t TDecoder::Uncompressed(int64_t pos, int32_t& a0, bool& black) {
    int32_t a = std::max(a0, 0);
    while (!AtEnd(pos)) {
        const uint32_t w = fBits.Peek32(pos);
        const int z = w == 0 ? 32 : __builtin_clz(w);
        if (z > 10) {
            pos += 1; // not a code word of the mode
            continue;
        }
        pos += z + 1;
        if (z < 5) {
            const int32_t white = std::min(a + z, fWidth);
            Change(a, false);
            Change(white, true);
            a = std::min(white + 1, fWidth);
        } else if (z == 5) {
            Change(a, false);
            a = std::min(a + 5, fWidth);
        } else {
            Change(a, false);
            a = std::min(a + (z - 6), fWidth);
            black = (fBits.Peek32(pos) >> 31) != 0;
            pos += 1;
            Change(a, black);
            a0 = a;
            return pos;
        }
        if (a >= fWidth) break;
    }
    Change(a, false);
    black = false;
    a0 = a;
    return pos;
}

int64_t TDecoder::Row2D(int64_t pos, TCCITTRef& ref, bool /*byteAligned*/) {
    // Fill bits before an end of line are zeros whichever way the data is aligned, so the end
    // of line is recognised with any count of zeros before its one bit.
    if (ref.Width() != fWidth || ref.Changes.size() < 3) ref.Reset(fWidth);
    fN = 0;
    // The common codes run on a bit reader and a change writer held in registers; the rare ones
    // use the members, brought up to date around them.
    TBitReader in(fBits, pos);
    TChangeWriter out(*this);
    const int64_t end = fBits.Bits();
    const int32_t width = fWidth;
    const int32_t* r = ref.Changes.data();
    const size_t last = ref.Changes.size() - 1;
    int32_t a0 = -1;
    bool black = false;
    size_t ib = 0; // search start in the reference
    while (a0 < width && in.Pos < end) {
        const unsigned top = in.Top7();
        const TModeEntry me = gModes.E[top];
        int len = me.Len;
        TMode m = static_cast<TMode>(me.Mode);
        if (len == 0) [[unlikely]] {
            pos = in.Pos;
            m = ModeCode(fBits, pos, len);
            out.Store();
            if (m == mEOL) {
                if (a0 < 0 && fN == 0) {
                    pos += len;
                    const bool oneD = (fBits.Peek32(pos) >> 31) != 0;
                    pos += 1;
                    if (oneD) {
                        pos = Row1D(pos);
                        StoreReference(ref);
                        return pos;
                    }
                    in.Seek(pos);
                    continue;
                }
                if (black) Change(std::max(a0, 0), true), Change(width, false);
                StoreReference(ref);
                return pos;
            }
            pos += len;
            if (m == mExtension) {
                pos = Uncompressed(pos, a0, black);
                out.Load();
            }
            in.Seek(pos);
            continue;
        }
        in.Skip(len);
        if (m == mHorizontal) {
            int64_t r1 = 0, r2 = 0;
            // Both codes short and inside the data: one lookup instead of two.
            const unsigned pairIndex = in.Peek32() >> (32 - kPairBits);
            const unsigned pair = (black ? gPairs.Black : gPairs.White)[pairIndex];
            if (pair != 0 && in.Pos + kPairBits <= end) {
                r1 = pair & 63;
                r2 = (pair >> 6) & 63;
                in.Skip(static_cast<int>(pair >> 12));
            } else if (!ReadRun(in, end, black, r1) || !ReadRun(in, end, !black, r2)) {
                break;
            }
            const int64_t a1 = std::min<int64_t>(std::max(a0, 0) + r1, width);
            const int64_t a2 = std::min<int64_t>(a1 + r2, width);
            out.Put(static_cast<int32_t>(a1), !black);
            out.Put(static_cast<int32_t>(a2), black);
            a0 = static_cast<int32_t>(a2);
            continue;
        }
        // b1: the first change of the reference right of a0 to the colour opposite a0's; the
        // changes alternate, even indices turning white to black. The search mostly moves by
        // one step or none: that step is taken without a branch, the loops after it rarely run.
        const size_t parity = black ? 1 : 0;
        size_t i = ib;
        if ((i & 1) != parity) i = i == 0 ? parity : i - 1;
        {
            const size_t j = i >= 2 ? i - 2 : i;
            i = ((j != i) & (r[j] > a0)) ? j : i;
        }
        while (i >= 2 && r[i - 2] > a0) i -= 2;
        i = ((i + 1 < last) & (r[std::min(i, last)] <= a0)) ? i + 2 : i;
        while (i + 1 < last && r[i] <= a0) i += 2;
        if (i + 1 > last) i = last - 1;
        const int32_t b1 = r[i];
        if (m == mPass) {
            a0 = r[i + 1];
            ib = i + 2;
            continue;
        }
        const int32_t a1 = std::clamp(b1 + me.Delta, std::max(a0, 0), width);
        black = !black;
        out.Put(a1, black);
        a0 = a1;
        ib = i + 1;
    }
    out.Store();
    // Data that end inside the row leave its rest white.
    if (fN & 1) Change(std::max(a0, 0), false);
    StoreReference(ref);
    return in.Pos;
}

void TDecoder::Paint(uint8_t* row, const TCCITTRef& ref) const {
    // The reference ends with three copies of the width.
    const std::vector<int32_t>& c = ref.Changes;
    const size_t n = c.size() >= 3 ? c.size() - 3 : 0;
    const int64_t bytes = (int64_t(fWidth) + 7) / 8;
    std::memset(row, 0xFF, static_cast<size_t>(bytes));
    for (size_t k = 0; k < n; k += 2) {
        const int32_t x0 = c[k];
        const int32_t x1 = k + 1 < n ? c[k + 1] : fWidth;
        if (x1 <= x0) continue;
        int32_t b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
        const uint8_t m0 = static_cast<uint8_t>(0xFF >> (x0 & 7));
        const uint8_t m1 = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
        if (b0 == b1) {
            row[b0] &= static_cast<uint8_t>(~(m0 & m1));
            continue;
        }
        row[b0] &= static_cast<uint8_t>(~m0);
        if (b1 > b0 + 1) std::memset(row + b0 + 1, 0, static_cast<size_t>(b1 - b0 - 1));
        row[b1] &= static_cast<uint8_t>(~m1);
    }
}

} // namespace

class TCCITTStrip::TImpl {
public:
    TImpl(const uint8_t* data, int64_t size, int width) : Decoder(data, size, width) { Ref.Reset(width); }
    TDecoder Decoder;
    TCCITTRef Ref;
};

TCCITTStrip::TCCITTStrip(const uint8_t* data, int64_t size, int width)
    : fImpl(std::make_unique<TImpl>(data, size, width)) {}
TCCITTStrip::~TCCITTStrip() = default;

int64_t TCCITTStrip::HuffmanRow(uint8_t* row, int64_t bytePos) { return (Row1D(row, bytePos * 8) + 7) / 8; }

int64_t TCCITTStrip::Row1D(uint8_t* row, int64_t bitPos) {
    const int64_t pos = fImpl->Decoder.Row1D(bitPos);
    fImpl->Decoder.StoreReference(fImpl->Ref);
    fImpl->Decoder.Paint(row, fImpl->Ref);
    return pos;
}

int64_t TCCITTStrip::Row2D(uint8_t* row, int64_t bitPos, bool byteAligned) {
    const int64_t pos = fImpl->Decoder.Row2D(bitPos, fImpl->Ref, byteAligned);
    fImpl->Decoder.Paint(row, fImpl->Ref);
    return pos;
}

void TCCITTRef::Reset(int width) {
    fWidth = std::max(width, 0);
    Changes.assign(3, fWidth);
}

int64_t _CCITTHuffmanGetLine(uint8_t* row, const uint8_t* data, int64_t size, int width, int64_t bitPos,
                             int fillOrder) {
    // FillOrder 2 is read bit by bit as it stands: no copy of the data per row.
    TDecoder d(data, size, width, fillOrder != 1);
    const int64_t pos = d.Row1D(bitPos);
    TCCITTRef ref;
    d.StoreReference(ref);
    d.Paint(row, ref);
    return pos;
}

int64_t CCITTHuffmanGetLine(uint8_t* row, const uint8_t* data, int64_t size, int width, int fillOrder) {
    return (_CCITTHuffmanGetLine(row, data, size, width, 0, fillOrder) + 7) / 8;
}

int64_t CCITT3_2D_GetLine(uint8_t* row, const uint8_t* data, int64_t size, int width, TCCITTRef& ref, int64_t bitPos,
                          int fillOrder, bool byteAligned) {
    TDecoder d(data, size, width, fillOrder != 1);
    const int64_t pos = d.Row2D(bitPos, ref, byteAligned);
    d.Paint(row, ref);
    return pos;
}

bool CCITTTablesValid() { return gTables.Valid; }

} // namespace corvane
