#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/iebitmap.h"
#include "image/iepixelstore.h"

using namespace corvane;

namespace {

// Small blocks from the heap and large mapped ones: both come zeroed and can be written to the
// last byte; large ones start on a huge-page boundary.
TEST(PixelStore, BlocksAreZeroedWritableAndLargeOnesAligned) {
    const size_t sizes[] = {
        1, 4096, kIEMappedBlockMin - 1, kIEMappedBlockMin, kIEHugePageSize + 12345, size_t(48) << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        uint8_t* p = IEAllocPixelBlock(size);
        ASSERT_NE(p, nullptr);
        if (size >= kIEMappedBlockMin) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kIEHugePageSize, 0u);
        }
        bool zero = true;
        for (size_t i = 0; i < size; i += 4093) zero = zero && p[i] == 0;
        EXPECT_TRUE(zero && p[size - 1] == 0);
        std::memset(p, 0xA5, size);
        IEFreePixelBlock(p, size);
    }
    EXPECT_EQ(IEAllocPixelBlock(0), nullptr);
    IEFreePixelBlock(nullptr, 0);
}

// A platform-backed image allocated anew starts black, whatever size and depth the one before it
// had: the old raster is dropped, not converted or copied into the new one.
TEST(PixelStore, PlatformImageAllocatedAfterAnotherStartsZeroed) {
    struct TCase {
        TIEPixelFormat before;
        int w0, h0;
        TIEPixelFormat after;
        int w1, h1;
    };
    const TCase cases[] = {
        {ie24RGB, 300, 200, ie24RGB, 300, 200},
        {ie24RGB, 300, 200, ie1g, 64, 10},
        {ie8g, 40, 40, ie24RGB, 100, 100},
        {ie1g, 33, 7, ie8p, 33, 7},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TIEPlatformBitmap> raster = IECreateHeapPlatformBitmap();
        TIEBitmap bmp;
        bmp.EncapsulateTBitmap(raster.get());
        bmp.Allocate(c.w0, c.h0, c.before);
        for (int y = 0; y < c.h0; ++y) std::memset(bmp.GetScanLine(y), 0xFF, static_cast<size_t>(bmp.GetRowLen()));
        bmp.Allocate(c.w1, c.h1, c.after);
        ASSERT_EQ(bmp.GetWidth(), c.w1);
        ASSERT_EQ(bmp.GetHeight(), c.h1);
        bool zero = true;
        for (int y = 0; y < c.h1; ++y) {
            const uint8_t* row = bmp.GetScanLine(y);
            for (int i = 0; i < bmp.GetRowLen(); ++i) zero = zero && row[i] == 0;
        }
        EXPECT_TRUE(zero) << c.w0 << "x" << c.h0 << " -> " << c.w1 << "x" << c.h1;
    }
}

// However its pages are faulted in, a block keeps every byte the caller writes meanwhile and
// comes zeroed where nothing was written, at each size: heap-sized, mapped without threads, and
// mapped with them.
TEST(PixelStore, EveryPrefaultKeepsTheRowsWrittenMeanwhile) {
    struct TCase {
        TIEPrefault Mode;
        size_t Size;
    };
    std::vector<TCase> cases;
    for (TIEPrefault mode : {TIEPrefault::Before, TIEPrefault::Alongside, TIEPrefault::ByCaller})
        for (size_t size : {size_t(4096), kIEMappedBlockMin + 1, kIEPrefaultMin - 1, size_t(72) << 20})
            cases.push_back({mode, size});
    for (const auto& [mode, size] : cases) {
        SCOPED_TRACE(testing::Message() << int(mode) << " " << size);
        uint8_t* p = nullptr;
        const size_t written = size / 3;
        {
            TIEPrefaultScope scope(mode);
            p = IEAllocPixelBlock(size);
            ASSERT_NE(p, nullptr);
            for (size_t i = 0; i < written; ++i) p[i] = uint8_t(i * 7 + 1);
            // The last byte too, as a decoder of bottom-up rows writes it first.
            p[size - 1] = 0x5A;
        }
        bool kept = true, zero = true;
        for (size_t i = 0; i < written; ++i) kept = kept && p[i] == uint8_t(i * 7 + 1);
        for (size_t i = written; i + 1 < size; i += 509) zero = zero && p[i] == 0;
        EXPECT_TRUE(kept);
        EXPECT_TRUE(zero);
        EXPECT_EQ(p[size - 1], 0x5A);
        IEFreePixelBlock(p, size);
    }
}

} // namespace
