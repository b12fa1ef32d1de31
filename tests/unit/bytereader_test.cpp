// The bounds-checked byte reader and the checked size arithmetic every reader stands on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/iebytes.h"

using namespace corvane;

namespace {

// Adding anything positive to this overflows int64_t; the largest-skip and IECheckedAdd cases rely
// on that.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Each case runs its steps on a reader over its bytes and lists the values the steps gave.
struct TReaderCase {
    // Shown by SCOPED_TRACE when a check of this case fails.
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::function<std::vector<int64_t>(TIEByteReader&)> Steps;
    // Every result is widened to int64_t: signed reads keep their sign, and a bool becomes 0 or 1.
    std::vector<int64_t> Values;
    // Pos and Overrun are the state expected after the last step, not after each one.
    int64_t Pos;
    bool Overrun;
};

TEST(TIEByteReader, StaysInsideItsBytes) {
    const std::vector<uint8_t> six{1, 2, 3, 4, 5, 6};
    const TReaderCase cases[] = {
        {"values in both byte orders",
         six,
         [](TIEByteReader& r) {
             // A braced list is evaluated left to right, so the reads happen in the order written:
             // 01 02 gives 0x0201, 03 04 gives 0x0304, then 5.
             return std::vector<int64_t>{r.U16LE(), r.U16BE(), r.U8()};
         },
         {0x0201, 0x0304, 5},
         5,
         false},
        {"signed values",
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
         [](TIEByteReader& r) {
             // FE FF little-endian is 0xFFFE and FF FF FF FE big-endian is 0xFFFFFFFE; both are -2
             // once the sign is kept.
             return std::vector<int64_t>{r.S16LE(), r.S32BE()};
         },
         {-2, -2},
         6,
         false},
        {"a read that ends at the end is whole, the next one overruns",
         six,
         [](TIEByteReader& r) {
             // Leaves exactly the four bytes U32BE needs, so only the U8 after it overruns.
             r.Skip(2);
             return std::vector<int64_t>{r.U32BE(), r.U8()};
         },
         {0x03040506, 0},
         6,
         true},
        {"a read across the end gives 0 and leaves the position at the end",
         six,
         [](TIEByteReader& r) {
             // Three bytes are left for a four-byte read: no partial value is made of 4, 5, 6, and
             // the position still goes to 6.
             r.Skip(3);
             return std::vector<int64_t>{r.U32LE(), r.Remaining()};
         },
         {0, 0},
         6,
         true},
        {"seeking past the end overruns; nothing is taken there, not even 0 bytes",
         six,
         [](TIEByteReader& r) {
             // Take(0) gives null here, but not in the next case, which stands at the same
             // position 6 without an overrun.
             r.Seek(100);
             return std::vector<int64_t>{r.Remaining(), r.Take(0) == nullptr, r.U8()};
         },
         {0, 1, 0},
         6,
         true},
        {"seeking to the end is no overrun",
         six,
         [](TIEByteReader& r) {
             r.Seek(6);
             return std::vector<int64_t>{r.Remaining(), r.Take(0) != nullptr};
         },
         {0, 1},
         6,
         false},
        {"seeking before the start clamps to it",
         six,
         [](TIEByteReader& r) {
             // Clamping to 0 is not an overrun, so the flag stays false and U8 gives the first
             // byte.
             r.Seek(-5);
             return std::vector<int64_t>{r.U8()};
         },
         {1},
         1,
         false},
        {"skipping back",
         six,
         [](TIEByteReader& r) {
             r.Skip(4);
             r.Skip(-2);
             return std::vector<int64_t>{r.U8()};
         },
         {3},
         3,
         false},
        {"skipping back past the start clamps to it",
         six,
         [](TIEByteReader& r) {
             r.Skip(2);
             // 2 - kMax still fits int64_t, so this tests the clamp at 0 and not an overflow.
             r.Skip(-kMax);
             return std::vector<int64_t>{r.U8()};
         },
         {1},
         1,
         false},
        {"skipping the largest length does not wrap",
         six,
         [](TIEByteReader& r) {
             r.Skip(3);
             // 3 + kMax does not fit int64_t; a bounds test that simply added the two would
             // overflow before it could compare.
             r.Skip(kMax);
             return std::vector<int64_t>{r.Remaining(), r.U8()};
         },
         {0, 0},
         6,
         true},
        {"a negative length takes nothing",
         six,
         [](TIEByteReader& r) {
             // The refused length also moves the position to the end: Remaining is 0, not 6.
             return std::vector<int64_t>{r.Take(-1) == nullptr, r.Remaining()};
         },
         {1, 0},
         6,
         true},
        {"a short copy gives zeros for what is missing",
         six,
         [](TIEByteReader& r) {
             // The nines show which bytes were written. Only 5 and 6 are left for a copy of four,
             // and out[0] is 0 rather than 5, so a short copy does not deliver the bytes that were
             // there.
             uint8_t out[4] = {9, 9, 9, 9};
             r.Skip(4);
             const bool whole = r.ReadBytes(out, 4);
             return std::vector<int64_t>{whole, out[0], out[3]};
         },
         {0, 0, 0},
         6,
         true},
        {"a copy of a negative length writes nothing",
         six,
         [](TIEByteReader& r) {
             // Unlike the short copy, a negative length leaves the buffer as it was: the 9 stays.
             uint8_t out[1] = {9};
             const bool whole = r.ReadBytes(out, -3);
             return std::vector<int64_t>{whole, out[0]};
         },
         {0, 9},
         6,
         true},
        {"no bytes at all",
         {},
         [](TIEByteReader& r) {
             return std::vector<int64_t>{r.U32LE(), r.Size()};
         },
         {0, 0},
         0,
         true},
    };
    for (const TReaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIEByteReader r(c.Bytes.data(), int64_t(c.Bytes.size()));
        EXPECT_EQ(c.Steps(r), c.Values);
        // Checked after Steps has run, as the steps are what move the reader.
        EXPECT_EQ(r.Pos(), c.Pos);
        EXPECT_EQ(r.Overrun(), c.Overrun);
    }
}

TEST(TIEByteReader, NegativeSizeIsEmpty) {
    const uint8_t b[2] = {1, 2};
    // The pointer is good and only the size is negative; U8 must give 0 and not the 1 stored
    // there.
    TIEByteReader r(b, -5);
    EXPECT_EQ(r.Size(), 0);
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Overrun());
}

TEST(IEReadPadded, ZerosWhatTheStreamDoesNotHold) {
    const uint8_t b[3] = {7, 8, 9};
    TMemoryStream s(b, 3);
    // Two of the three bytes remain, so the return value counts 2 real bytes and the other two
    // places are zeroed over the ones put there before.
    s.SetPosition(1);
    uint8_t out[4] = {1, 1, 1, 1};
    EXPECT_EQ(IEReadPadded(s, out, 4), 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{8, 9, 0, 0}));
}

TEST(IECheckedArithmetic, OverflowAndNegativeOperandsGiveNothing) {
    EXPECT_EQ(IECheckedMul(3, 4), 12);
    // 2^32 * 2^31 is 2^63, one more than kMax.
    EXPECT_EQ(IECheckedMul(int64_t(1) << 32, int64_t(1) << 31), std::nullopt);
    // -4 would fit; it is the negative operand that is refused. The same goes for 2 + -1 below.
    EXPECT_EQ(IECheckedMul(-1, 4), std::nullopt);
    EXPECT_EQ(IECheckedAdd(kMax, 0), kMax);
    EXPECT_EQ(IECheckedAdd(kMax, 1), std::nullopt);
    EXPECT_EQ(IECheckedAdd(2, -1), std::nullopt);
    EXPECT_EQ(IECheckedArea(1 << 20, 1 << 20, 3), int64_t(3) << 40);
    // 2^40 * 2^20 is 2^60 and still fits; only the last factor, 8, takes it to 2^63, so each
    // multiplication has to be checked.
    EXPECT_EQ(IECheckedArea(int64_t(1) << 40, int64_t(1) << 20, 8), std::nullopt);
}

} // namespace
