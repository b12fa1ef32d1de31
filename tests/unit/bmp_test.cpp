// The BMP reader: header variants, bit counts, run-length data, and hostile headers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "bmptestutil.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kRed{0, 0, 255};
constexpr TRGB kGreen{0, 255, 0};
constexpr TRGB kBlue{255, 0, 0};

std::vector<TRGB> Gray16() {
    std::vector<TRGB> p;
    for (int i = 0; i < 16; ++i) p.push_back(TRGB{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)});
    return p;
}

TRGB Px(TDecoded& d, int x, int y) { return d.Bitmap.GetPixels_ie24RGB(x, y); }

TBmpRecipe Spec8(int w, int h, std::vector<uint8_t> pixels, std::vector<TRGB> palette) {
    TBmpRecipe s;
    s.Width = w;
    s.Height = h;
    s.BitCount = 8;
    s.Palette = std::move(palette);
    s.ColorsUsed = uint32_t(s.Palette.size());
    s.Pixels = std::move(pixels);
    return s;
}

TBmpRecipe Rle4Spec(int w, int h, std::vector<uint8_t> data) {
    TBmpRecipe s;
    s.Width = w;
    s.Height = h;
    s.BitCount = 4;
    s.Compression = 2;
    s.Palette = Gray16();
    s.Pixels = std::move(data);
    return s;
}

// A 1 x 1 true-colour bitmap described by masks.
TBmpRecipe OnePixelBitFields(uint16_t bitCount, uint32_t compression, std::vector<uint32_t> masks, uint32_t pixel) {
    TBmpRecipe s;
    s.Width = 1;
    s.Height = 1;
    s.BitCount = bitCount;
    s.Compression = compression;
    s.Masks = std::move(masks);
    s.Pixels = StoredRows(1, 1, bitCount, [pixel](int, int) { return pixel; });
    return s;
}

// Reads bytes (through stream when given) into a bitmap of the caller's, the abort flag starting
// as given; returns the flag.
bool ReadInto(const std::vector<uint8_t>& bytes, TIEBitmap& bitmap, bool aborted = false,
              TMemoryStream* stream = nullptr) {
    TMemoryStream own(bytes.data(), int64_t(bytes.size()));
    TIOParamsVals params;
    TProgressRec progress;
    progress.AbortFlag = &aborted;
    BMPReadStream(stream ? *stream : own, bitmap, int64_t(bytes.size()), params, progress, false);
    return aborted;
}

} // namespace

// ---- header variants and the record

struct THeaderCase {
    uint32_t HeaderSize;
    TIOBMPVersion Version;
};

class BmpHeaderVariant : public testing::TestWithParam<THeaderCase> {};

TEST_P(BmpHeaderVariant, ReadsVersionPaletteAndPixels) {
    const THeaderCase c = GetParam();
    TBmpRecipe s;
    s.HeaderSize = c.HeaderSize;
    s.Width = 3;
    s.Height = 2;
    s.BitCount = 8;
    s.Palette = {kRed, kGreen, kBlue};
    if (c.HeaderSize == 12)
        s.Palette.resize(256); // the core header always has 2^n entries
    else
        s.ColorsUsed = 3;
    s.Pixels = StoredRows(3, 2, 8, [](int x, int y) { return uint32_t((x + y) % 3); });
    auto d = DecodeBmp(BuildBmp(s));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BMP_Version, c.Version);
    EXPECT_EQ(d->Params.Width, 3);
    EXPECT_EQ(d->Params.Height, 2);
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    // A header shorter than 40 bytes has no colours-used field: it reads as 0, so the table
    // holds 2^bitcount entries (the three real ones, then whatever bytes follow).
    EXPECT_EQ(d->Params.ColorMapCount, c.HeaderSize == 12 || c.HeaderSize < 40 ? 256 : 3);
    ASSERT_EQ(d->Bitmap.GetPixelFormat(), ie24RGB);
    // The colour table is read after the whole header, whatever its size.
    EXPECT_EQ(Px(*d, 0, 0), kRed);
    EXPECT_EQ(Px(*d, 1, 0), kGreen);
    EXPECT_EQ(Px(*d, 2, 0), kBlue);
    EXPECT_EQ(Px(*d, 0, 1), kGreen);
    EXPECT_EQ(Px(*d, 2, 1), kRed);
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpHeaderVariant,
                         testing::Values(THeaderCase{12, ioBMP_BMOS2V1}, THeaderCase{40, ioBMP_BM3},
                                         THeaderCase{64, ioBMP_BMOS2V2}, THeaderCase{108, ioBMP_BM},
                                         THeaderCase{124, ioBMP_BM}, THeaderCase{16, ioBMP_BM}));

TEST(Bmp, ColourTableCountFollowsColoursUsed) {
    struct TCase {
        uint16_t BitCount;
        uint32_t ColorsUsed;
        int PaletteEntries;
        int Expected;
    } cases[] = {
        {8, 0, 256, 256},   // 0 means 2^bitcount
        {8, 300, 256, 256}, // above 256 counts as 0
        {24, 16, 16, 16},   // a table the pixels do not use is still reported
        {24, 0, 0, 0},      {4, 0, 16, 16},
    };
    for (const TCase& c : cases) {
        TBmpRecipe s;
        s.Width = 2;
        s.Height = 1;
        s.BitCount = c.BitCount;
        s.ColorsUsed = c.ColorsUsed;
        s.Palette.assign(size_t(c.PaletteEntries), kGreen);
        s.Pixels.assign(size_t(FileRowLen(2, c.BitCount)), 0);
        auto d = DecodeBmp(BuildBmp(s));
        EXPECT_FALSE(d->Aborted) << c.BitCount << "/" << c.ColorsUsed;
        EXPECT_EQ(d->Params.ColorMapCount, c.Expected) << c.BitCount << "/" << c.ColorsUsed;
    }
}

TEST(Bmp, ResolutionFromPixelsPerMetre) {
    const int sys = gSystemDPIX;
    struct TCase {
        int32_t Ppm;
        int Dpi;
    } cases[] = {{2834, 72}, {3780, 96}, {0, sys}, {19, sys}, {-3780, sys}};
    for (const TCase& c : cases) {
        TBmpRecipe s;
        s.PpmX = c.Ppm;
        s.PpmY = 3780;
        s.Pixels.assign(size_t(FileRowLen(4, 24) * 2), 0);
        auto d = DecodeBmp(BuildBmp(s));
        EXPECT_EQ(d->Params.DpiX, c.Dpi) << c.Ppm;
        EXPECT_EQ(d->Params.DpiY, 96);
    }
    TBmpRecipe core;
    core.HeaderSize = 12;
    core.Pixels.assign(size_t(FileRowLen(4, 24) * 2), 0);
    auto d = DecodeBmp(BuildBmp(core));
    EXPECT_EQ(d->Params.DpiX, gSystemDPIX);
    EXPECT_EQ(d->Params.DpiY, gSystemDPIY);
}

TEST(Bmp, WrongSignatureAbortsAndLeavesTheRecord) {
    TBmpRecipe s;
    s.Pixels.assign(size_t(FileRowLen(4, 24) * 2), 0);
    std::vector<uint8_t> bytes = BuildBmp(s);
    bytes[0] = 'X';
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    TIOParamsVals params;
    const TRGB old[2] = {kRed, kBlue};
    params.SetColorMap(old, 2);
    params.Width = 77;
    params.BMP_Version = ioBMP_BMOS2V2;
    TIEBitmap bitmap;
    bool aborted = false;
    TProgressRec progress;
    progress.AbortFlag = &aborted;
    BMPReadStream(stream, bitmap, 0, params, progress, false);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(params.Width, 77);
    EXPECT_EQ(params.ColorMapCount, 2);
    EXPECT_EQ(params.BMP_Version, ioBMP_BMOS2V2);
    EXPECT_EQ(bitmap.GetPixelFormat(), ienull);
}

// ---- pixel layouts

TEST(Bmp, OneBitLooksTheSameWithEitherTableOrder) {
    auto bits = StoredRows(9, 2, 1, [](int x, int y) { return uint32_t((x + y) & 1); });
    TBmpRecipe bw;
    bw.Width = 9;
    bw.BitCount = 1;
    bw.Palette = {kBlack, kWhite};
    bw.Pixels = bits;
    TBmpRecipe wb = bw;
    wb.Palette = {kWhite, kBlack};
    for (uint8_t& b : wb.Pixels) b = uint8_t(~b);
    auto a = DecodeBmp(BuildBmp(bw));
    auto b = DecodeBmp(BuildBmp(wb));
    ASSERT_EQ(a->Bitmap.GetPixelFormat(), ie1g);
    ASSERT_EQ(b->Bitmap.GetPixelFormat(), ie1g);
    EXPECT_EQ(a->Params.BitsPerSample, 1);
    EXPECT_EQ(a->Params.SamplesPerPixel, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(a->Bitmap.GetPixels_ie1g(x, y), ((x + y) & 1) == 1) << x << "," << y;
            EXPECT_EQ(b->Bitmap.GetPixels_ie1g(x, y), a->Bitmap.GetPixels_ie1g(x, y)) << x << "," << y;
        }
}

// A table of two other colours is shown in true colour; the record keeps the table.
TEST(Bmp, OneBitWithTwoOtherColoursShowsThem) {
    const TRGB red = CreateRGB(255, 0, 0), blue = CreateRGB(0, 0, 255);
    const struct { TRGB C0, C1; } cases[] = {{red, blue}, {kWhite, red}, {kBlack, kBlack}};
    for (const auto& c : cases) {
        TBmpRecipe s;
        s.Width = 9;
        s.BitCount = 1;
        s.Palette = {c.C0, c.C1};
        s.Pixels = StoredRows(9, 2, 1, [](int x, int y) { return uint32_t((x + y) & 1); });
        auto d = DecodeBmp(BuildBmp(s));
        ASSERT_FALSE(d->Aborted);
        ASSERT_EQ(d->Bitmap.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(d->Params.BitsPerSample, 1);
        ASSERT_EQ(d->Params.ColorMapCount, 2);
        EXPECT_EQ(d->Params.ColorMap[1], c.C1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(d->Bitmap.GetPixels_ie24RGB(x, y), ((x + y) & 1) ? c.C1 : c.C0) << x << "," << y;
    }
}

TEST(Bmp, FourAndEightBitThroughTheTable) {
    TBmpRecipe s4;
    s4.Width = 5; // odd: the last byte holds one pixel
    s4.Height = 2;
    s4.BitCount = 4;
    s4.Palette = Gray16();
    s4.Pixels = StoredRows(5, 2, 4, [](int x, int y) { return uint32_t(x * 3 + y) & 15; });
    auto d4 = DecodeBmp(BuildBmp(s4));
    ASSERT_FALSE(d4->Aborted);
    EXPECT_EQ(d4->Params.BitsPerSample, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Px(*d4, x, y).g, ((x * 3 + y) & 15) * 17) << x << "," << y;

    auto d8 = DecodeBmp(
        BuildBmp(Spec8(3, 1, StoredRows(3, 1, 8, [](int x, int) { return uint32_t(2 - x); }), {kRed, kGreen, kBlue})));
    EXPECT_EQ(Px(*d8, 0, 0), kBlue);
    EXPECT_EQ(Px(*d8, 2, 0), kRed);
}

TEST(Bmp, IndexPastTheTableTakesEntryZero) {
    // Uncompressed, RLE8 and RLE4 alike: an index the table does not hold shows entry 0.
    auto d = DecodeBmp(
        BuildBmp(Spec8(2, 1, StoredRows(2, 1, 8, [](int x, int) { return x == 0 ? 1u : 200u; }), {kRed, kGreen})));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Px(*d, 0, 0), kGreen);
    EXPECT_EQ(Px(*d, 1, 0), kRed);

    TBmpRecipe r8 = Spec8(3, 1, {1, 1, 0, 3, 255, 0, 2, 0, 0, 1}, {kBlue, kGreen});
    r8.Compression = 1;
    auto e = DecodeBmp(BuildBmp(r8));
    ASSERT_FALSE(e->Aborted);
    EXPECT_EQ(Px(*e, 0, 0), kGreen);
    EXPECT_EQ(Px(*e, 1, 0), kBlue);
    EXPECT_EQ(Px(*e, 2, 0), kBlue);

    TBmpRecipe r4;
    r4.Width = 2;
    r4.Height = 1;
    r4.BitCount = 4;
    r4.Compression = 2;
    r4.Palette = {kRed, kGreen};
    r4.ColorsUsed = 2;
    r4.Pixels = {2, 0x1F, 0, 1};
    auto f = DecodeBmp(BuildBmp(r4));
    ASSERT_FALSE(f->Aborted);
    EXPECT_EQ(Px(*f, 0, 0), kGreen);
    EXPECT_EQ(Px(*f, 1, 0), kRed);
}

TEST(Bmp, SixteenBitFiveFiveFiveAndBitFields) {
    // 0x7FFF is white in 5-5-5; with 5-6-5 masks 0xF800/0x07E0/0x001F it has red 0x0F.
    const uint32_t pixel555 = (31u << 10) | (16u << 5) | 1u;
    TBmpRecipe s;
    s.Width = 2;
    s.Height = 1;
    s.BitCount = 16;
    s.Pixels = StoredRows(2, 1, 16, [&](int x, int) { return x == 0 ? pixel555 : 0x7FFFu; });
    auto d = DecodeBmp(BuildBmp(s));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BitsPerSample, 5);
    EXPECT_EQ(d->Params.SamplesPerPixel, 3);
    // 5-bit channels are widened by a shift: 31 gives 248.
    EXPECT_EQ(Px(*d, 0, 0), (TRGB{8, 128, 248}));
    EXPECT_EQ(Px(*d, 1, 0), (TRGB{248, 248, 248}));

    TBmpRecipe f = s;
    f.Compression = 3;
    f.Masks = {0xF800, 0x07E0, 0x001F};
    f.Pixels = StoredRows(2, 1, 16, [](int x, int) { return x == 0 ? (31u << 11) | (63u << 5) : 0x001Fu; });
    auto e = DecodeBmp(BuildBmp(f));
    ASSERT_FALSE(e->Aborted);
    EXPECT_EQ(e->Params.BitsPerSample, 5);
    EXPECT_EQ(e->Params.BMP_Compression, ioBMP_UNCOMPRESSED);
    EXPECT_EQ(Px(*e, 0, 0), (TRGB{0, 252, 248}));
    EXPECT_EQ(Px(*e, 1, 0), (TRGB{248, 0, 0}));

    // The same masks inside a 108-byte header.
    f.HeaderSize = 108;
    auto v4 = DecodeBmp(BuildBmp(f));
    EXPECT_EQ(Px(*v4, 0, 0), (TRGB{0, 252, 248}));
}

TEST(Bmp, TwentyFourAndThirtyTwoBit) {
    auto pixel = [](int x, int y) { return uint32_t(x * 40) | (uint32_t(y * 50) << 8) | (uint32_t(x + y) << 16); };
    TBmpRecipe s24;
    s24.Width = 5;
    s24.Height = 3;
    s24.Pixels = StoredRows(5, 3, 24, pixel);
    TBmpRecipe s32 = s24;
    s32.BitCount = 32;
    s32.Pixels = StoredRows(5, 3, 32, [&](int x, int y) { return pixel(x, y) | 0xAB000000u; });
    auto a = DecodeBmp(BuildBmp(s24));
    auto b = DecodeBmp(BuildBmp(s32));
    ASSERT_FALSE(a->Aborted);
    ASSERT_FALSE(b->Aborted);
    EXPECT_EQ(b->Params.BitsPerSample, 8);
    EXPECT_EQ(b->Params.SamplesPerPixel, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const TRGB want{uint8_t(x * 40), uint8_t(y * 50), uint8_t(x + y)};
            EXPECT_EQ(Px(*a, x, y), want);
            EXPECT_EQ(Px(*b, x, y), want);
        }
}

TEST(Bmp, ThirtyTwoBitFieldsInAnyOrder) {
    // Red in the high byte, blue in the second: a layout the masks alone describe.
    TBmpRecipe s = OnePixelBitFields(32, 3, {0xFF000000, 0x000000FF, 0x00FF0000}, 0x10302000u | 0x40u);
    auto d = DecodeBmp(BuildBmp(s));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Px(*d, 0, 0), (TRGB{0x30, 0x40, 0x10}));

    // Alpha bit fields: the same three colour masks, then an alpha mask that is not used.
    s.Compression = 6;
    s.Masks.push_back(0x0000FF00);
    auto a = DecodeBmp(BuildBmp(s));
    ASSERT_FALSE(a->Aborted);
    EXPECT_EQ(Px(*a, 0, 0), (TRGB{0x30, 0x40, 0x10}));
}

TEST(Bmp, TopDownBitmapIsDecodedAndReportsItsHeight) {
    TBmpRecipe s = Spec8(2, -3, {}, {kRed, kGreen, kBlue});
    // Stored top row first.
    s.Pixels = {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0};
    auto d = DecodeBmp(BuildBmp(s));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.Height, 3);
    ASSERT_EQ(d->Bitmap.GetHeight(), 3);
    EXPECT_EQ(Px(*d, 0, 0), kRed);
    EXPECT_EQ(Px(*d, 1, 2), kBlue);
}

TEST(Bmp, PixelOffsetPositionsTheData) {
    TBmpRecipe s = Spec8(1, 1, {9, 9, 9, 9, 1, 0, 0, 0}, {kRed, kGreen});
    std::vector<uint8_t> bytes = BuildBmp(s);
    // Point past the four filler bytes.
    const uint32_t off = uint32_t(bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes[10 + i] = uint8_t(off >> (8 * i));
    auto d = DecodeBmp(bytes);
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Px(*d, 0, 0), kGreen);
}

// ---- run-length data

TEST(Bmp, Rle8RunsAbsoluteRunsDeltaAndEnd) {
    // 6 x 3. Bottom row: run of 2 x index 1, absolute 3 indices (2,0,1) + pad, end of line.
    // Middle row: delta (1, 0) then run 2 x index 2, end of line. Top row: run 10 x index 1
    // (clipped at the row end), end of bitmap.
    TBmpRecipe s =
        Spec8(6, 3, {2, 1, 0, 3, 2, 0, 1, 0, 0, 0, 0, 2, 1, 0, 2, 2, 0, 0, 10, 1, 0, 1}, {kBlack, kRed, kGreen});
    s.Compression = 1;
    auto d = DecodeBmp(BuildBmp(s));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BMP_Compression, ioBMP_RLE);
    const TRGB bottom[6] = {kRed, kRed, kGreen, kBlack, kRed, kBlack};
    const TRGB middle[6] = {kBlack, kGreen, kGreen, kBlack, kBlack, kBlack};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(Px(*d, x, 2), bottom[x]) << x;
        EXPECT_EQ(Px(*d, x, 1), middle[x]) << x;
        EXPECT_EQ(Px(*d, x, 0), kRed) << x;
    }
}

TEST(Bmp, Rle4NibblesHighFirst) {
    // 8 x 1: run of 3 alternating 1,2; absolute run of 3 nibbles 3,4,5 (two bytes, no pad);
    // absolute run of 5 nibbles 6,7,8 clipped at the row end (three bytes + pad); end. (0, 2 would
    // be a delta: absolute runs start at 3.)
    auto d = DecodeBmp(BuildBmp(Rle4Spec(8, 1, {3, 0x12, 0, 3, 0x34, 0x50, 0, 5, 0x67, 0x89, 0xA0, 0, 0, 1})));
    ASSERT_FALSE(d->Aborted);
    const int want[8] = {1, 2, 1, 3, 4, 5, 6, 7};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(*d, x, 0).r, want[x] * 17) << x;
}

TEST(Bmp, Rle4DeltaMovesRightAndUp) {
    // 4 x 2: delta (2, 1) from the bottom row's start lands on x 2 of the top row.
    auto d = DecodeBmp(BuildBmp(Rle4Spec(4, 2, {0, 2, 2, 1, 2, 0x99, 0, 1})));
    ASSERT_FALSE(d->Aborted);
    const int top[4] = {0, 0, 9, 9};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(Px(*d, x, 0).r, top[x] * 17) << x;
        EXPECT_EQ(Px(*d, x, 1).r, 0) << x;
    }
}

TEST(Bmp, RleNeverWritesOutsideItsRowOrAboveTheTop) {
    // A delta that moves above the top row stops decoding; a run past the row end does not spill
    // into the next row; data ending without an end code stop quietly.
    TBmpRecipe s = Spec8(2, 2, {5, 1, 0, 0, 1, 2, 0, 2, 0, 9, 7, 1}, {kBlack, kRed, kGreen});
    s.Compression = 1;
    auto d = DecodeBmp(BuildBmp(s));
    EXPECT_EQ(Px(*d, 0, 1), kRed);
    EXPECT_EQ(Px(*d, 1, 1), kRed);
    EXPECT_EQ(Px(*d, 0, 0), kGreen);
    EXPECT_EQ(Px(*d, 1, 0), kBlack);
}

TEST(Bmp, ParametersOnlyReadAllocatesNothing) {
    TBmpRecipe s = Spec8(4, 4, {4, 1, 0, 1}, {kRed, kGreen});
    s.Compression = 1;
    auto d = DecodeBmp(BuildBmp(s), -1, true);
    EXPECT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BMP_Compression, ioBMP_RLE);
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    EXPECT_EQ(d->Params.Width, 4);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);
    EXPECT_EQ(d->Bitmap.GetWidth(), 0);
}

TEST(Bmp, WrappedPlatformBitmapGetsTheSamePixels) {
    TBmpRecipe s;
    s.Width = 7;
    s.Height = 5;
    s.Pixels = StoredRows(7, 5, 24, [](int x, int y) { return uint32_t(x * 30 + y * 7) * 0x010101u; });
    const std::vector<uint8_t> bytes = BuildBmp(s);
    auto plain = DecodeBmp(bytes);

    std::unique_ptr<TIEPlatformBitmap> raster = IECreateHeapPlatformBitmap();
    TIEBitmap wrapped;
    wrapped.EncapsulateTBitmap(raster.get());
    ASSERT_FALSE(ReadInto(bytes, wrapped));
    EXPECT_EQ(raster->GetWidth(), 7);
    EXPECT_EQ(raster->GetHeight(), 5);
    EXPECT_EQ(IEBitmapDigest(wrapped), IEBitmapDigest(plain->Bitmap));
}

// ---- hostile headers: the abort flag, never a crash or a huge allocation

TEST(Bmp, HostileHeadersEndInTheAbortFlag) {
    struct TCase {
        const char* Name;
        std::function<void(TBmpRecipe&)> Edit;
    } cases[] = {
        {"100000 x 100000 in a tiny file",
         [](TBmpRecipe& s) {
             s.Width = 100000;
             s.Height = 100000;
         }},
        {"negative width", [](TBmpRecipe& s) { s.Width = -5; }},
        {"zero height", [](TBmpRecipe& s) { s.Height = 0; }},
        {"width past the largest image",
         [](TBmpRecipe& s) {
             s.Width = 3000000;
             s.Height = 1;
         }},
        {"offset past the end", [](TBmpRecipe& s) { s.OffsetOverride = 0x7FFFFFF0; }},
        {"no pixel data at all", [](TBmpRecipe& s) { s.Pixels.clear(); }},
        {"rows out of proportion to the data",
         [](TBmpRecipe& s) {
             s.Width = 4000;
             s.Height = 3000;
         }},
        {"top-down RLE",
         [](TBmpRecipe& s) {
             s.BitCount = 8;
             s.Compression = 1;
             s.Height = -2;
             s.Palette = {kRed};
             s.Pixels = {2, 0, 0, 1};
         }},
        {"4-bit with RLE8 compression",
         [](TBmpRecipe& s) {
             s.BitCount = 4;
             s.Compression = 1;
             s.Palette = Gray16();
         }},
        {"8-bit with RLE4 compression",
         [](TBmpRecipe& s) {
             s.BitCount = 8;
             s.Compression = 2;
             s.Palette = {kRed};
         }},
        {"bit count 2", [](TBmpRecipe& s) { s.BitCount = 2; }},
        {"24-bit run-length data", [](TBmpRecipe& s) { s.Compression = 4; }},
        {"24-bit PNG data", [](TBmpRecipe& s) { s.Compression = 5; }},
        {"16-bit with RLE8 compression",
         [](TBmpRecipe& s) {
             s.BitCount = 16;
             s.Compression = 1;
         }},
        {"1-bit with bit fields",
         [](TBmpRecipe& s) {
             s.BitCount = 1;
             s.Compression = 3;
         }},
        {"bit count 0 with JPEG data",
         [](TBmpRecipe& s) {
             s.BitCount = 0;
             s.Compression = 4;
         }},
    };
    for (const TCase& c : cases) {
        TBmpRecipe s;
        s.Width = 8;
        s.Height = 4;
        s.Pixels.assign(size_t(FileRowLen(8, 24) * 4), 0x55);
        c.Edit(s);
        auto d = DecodeBmp(BuildBmp(s));
        EXPECT_TRUE(d->Aborted) << c.Name;
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull) << c.Name;
    }
}

TEST(Bmp, HugeClaimInATinyFileAllocatesNothing) {
    // 100000 x 100000 in a 200-byte file, for every uncompressed layout: the record reports the
    // claim, the image stays empty. (Run-length data may cover any area; the caps bound them.)
    struct TCase {
        uint16_t BitCount;
        uint32_t Compression;
        int32_t Height;
    } cases[] = {{1, 0, 100000},  {4, 0, 100000},  {8, 0, 100000},  {16, 3, 100000},
                 {24, 0, 100000}, {32, 0, 100000}, {24, 0, -100000}};
    for (const TCase& c : cases) {
        TBmpRecipe s;
        s.Width = 100000;
        s.Height = c.Height;
        s.BitCount = c.BitCount;
        s.Compression = c.Compression;
        if (c.BitCount <= 8) s.Palette.assign(size_t(1) << c.BitCount > 16 ? 16 : size_t(1) << c.BitCount, kGreen);
        s.ColorsUsed = uint32_t(s.Palette.size());
        if (c.Compression == 3) s.Masks = {0xF800, 0x07E0, 0x001F};
        std::vector<uint8_t> bytes = BuildBmp(s);
        bytes.resize(200, 0x11);
        auto d = DecodeBmp(bytes);
        EXPECT_TRUE(d->Aborted) << c.BitCount << "/" << c.Compression;
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull) << c.BitCount << "/" << c.Compression;
        EXPECT_EQ(d->Params.Width, 100000);
        EXPECT_EQ(d->Params.Height, 100000);
    }
}

TEST(Bmp, TruncatedRowsAreDecodedFromWhatTheFileHolds) {
    // A short file is no failure: the stored rows (the bottom ones) come through, the missing
    // ones read as zero bytes.
    TBmpRecipe s;
    s.Width = 3;
    s.Height = 4;
    s.Pixels = StoredRows(3, 4, 24, [](int, int) { return 0x406080u; });
    s.Pixels.resize(s.Pixels.size() / 2 + 2);
    auto d = DecodeBmp(BuildBmp(s));
    EXPECT_FALSE(d->Aborted);
    ASSERT_EQ(d->Bitmap.GetHeight(), 4);
    EXPECT_EQ(Px(*d, 2, 3), (TRGB{0x80, 0x60, 0x40}));
    EXPECT_EQ(Px(*d, 0, 2), (TRGB{0x80, 0x60, 0x40}));
    EXPECT_EQ(Px(*d, 0, 1).b, 0x80); // the two bytes that are there
    EXPECT_EQ(Px(*d, 0, 1).r, 0);
    EXPECT_EQ(Px(*d, 1, 0), kBlack);

    // The same for a palette image: the missing indices are 0.
    TBmpRecipe p = Spec8(2, 2, {1, 1, 0, 0}, {kRed, kGreen});
    auto e = DecodeBmp(BuildBmp(p));
    EXPECT_FALSE(e->Aborted);
    EXPECT_EQ(Px(*e, 1, 1), kGreen);
    EXPECT_EQ(Px(*e, 1, 0), kRed);
}

// The file is cut (bytes dropped from its end) or whole; truncation is reported only where the
// stream ended before data the image needed, never for a file that merely lacks a padding byte
// or an end code.
struct TTruncationCase {
    const char* Name;
    TBmpRecipe Recipe;
    size_t Drop;        // bytes cut from the end of the file
    size_t ShortLength; // the caller's length falls this many bytes short of the file
    bool Truncated;
};

TBmpRecipe Uncompressed(int w, int h, uint16_t bits) {
    TBmpRecipe s;
    s.Width = w;
    s.Height = h;
    s.BitCount = bits;
    if (bits == 1) s.Palette = {kBlack, kWhite};
    if (bits == 8) s.Palette = {kRed, kGreen};
    s.ColorsUsed = uint32_t(s.Palette.size());
    s.Pixels = StoredRows(w, h < 0 ? -h : h, bits, [](int x, int y) { return uint32_t(x + y) & 1; });
    return s;
}

TBmpRecipe Rle8(int w, int h, std::vector<uint8_t> data) {
    TBmpRecipe s = Spec8(w, h, std::move(data), {kRed, kGreen});
    s.Compression = 1;
    return s;
}

TEST(Bmp, TruncationIsReportedOnlyWhereTheStreamEndedBeforeTheData) {
    TBmpRecipe topDown = Uncompressed(3, -4, 24);
    const TTruncationCase cases[] = {
        {"24-bit whole", Uncompressed(3, 4, 24), 0, 0, false},
        {"24-bit cut in half", Uncompressed(3, 4, 24), 24, 0, true},
        {"24-bit without the last row's padding", Uncompressed(3, 4, 24), 3, 0, false},
        {"24-bit one pixel byte short", Uncompressed(3, 4, 24), 4, 0, true},
        {"24-bit top-down cut", topDown, 20, 0, true},
        {"1-bit whole", Uncompressed(8, 4, 1), 0, 0, false},
        {"1-bit cut", Uncompressed(8, 4, 1), 8, 0, true},
        {"8-bit whole", Uncompressed(2, 2, 8), 0, 0, false},
        {"8-bit cut", Uncompressed(2, 2, 8), 4, 0, true},
        {"32-bit whole", Uncompressed(2, 2, 32), 0, 0, false},
        {"32-bit cut", Uncompressed(2, 2, 32), 1, 0, true},
        {"RLE8 with its end code", Rle8(3, 2, {3, 1, 0, 0, 3, 1, 0, 1}), 0, 0, false},
        {"RLE8 ending with the top row's line end", Rle8(3, 2, {3, 1, 0, 0, 3, 1, 0, 0}), 0, 0, false},
        {"RLE8 ending with the top row's last pixel", Rle8(3, 2, {3, 1, 0, 0, 3, 1}), 0, 0, false},
        {"RLE8 absolute run without its padding byte", Rle8(3, 1, {0, 3, 1, 1, 1}), 0, 0, false},
        {"RLE8 cut before the top row", Rle8(3, 2, {3, 1, 0, 0, 3, 1, 0, 1}), 4, 0, true},
        {"RLE8 cut in the bottom row", Rle8(3, 2, {2, 1, 1, 1, 0, 0, 3, 1}), 6, 0, true},
        {"RLE8 cut in an absolute run", Rle8(3, 1, {0, 3, 1, 1, 1, 0}), 3, 0, true},
        {"RLE8 cut in a delta", Rle8(3, 2, {0, 2, 1, 1}), 2, 0, true},
        {"RLE4 cut before the top row", Rle4Spec(4, 2, {4, 0x12, 0, 0, 4, 0x34, 0, 1}), 4, 0, true},
        // The data end where the caller's length says, before the end of the stream.
        {"RLE8 shorter than the stream", Rle8(3, 2, {3, 1, 0, 0, 3, 1, 0, 1}), 0, 6, false},
    };
    for (const TTruncationCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = BuildBmp(c.Recipe);
        ASSERT_LE(c.Drop, c.Recipe.Pixels.size());
        bytes.resize(bytes.size() - c.Drop);
        auto d = DecodeBmp(bytes, int64_t(bytes.size() - c.ShortLength));
        EXPECT_FALSE(d->Aborted);
        EXPECT_NE(d->Bitmap.GetPixelFormat(), ienull);
        EXPECT_EQ(d->Truncated, c.Truncated);
    }
}

TEST(Bmp, TruncationIsNotReportedForRowsNeverRead) {
    std::vector<uint8_t> bytes = BuildBmp(Uncompressed(3, 4, 24));
    bytes.resize(bytes.size() - 24);
    // Stopped by the progress event before the rows the file lacks.
    auto stopped = DecodeBmp(bytes, -1, false, 0);
    EXPECT_TRUE(stopped->Aborted);
    EXPECT_FALSE(stopped->Truncated);
    // Only the parameters wanted.
    auto params = DecodeBmp(bytes, -1, true);
    EXPECT_FALSE(params->Aborted);
    EXPECT_FALSE(params->Truncated);
}

TEST(Bmp, HeaderSizesThatLieDoNotReachOutside) {
    for (uint32_t size : {0u, 4u, 11u, 13u, 39u, 41u, 65u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes = BuildBmp(Spec8(2, 2, std::vector<uint8_t>(8, 1), {kRed, kGreen}));
        for (int i = 0; i < 4; ++i) bytes[14 + i] = uint8_t(size >> (8 * i));
        DecodeBmp(bytes);
        DecodeBmp(bytes, 0, true);
    }
    // A file that ends inside its own header.
    std::vector<uint8_t> bytes = BuildBmp(Spec8(2, 2, std::vector<uint8_t>(8, 1), {kRed, kGreen}));
    bytes.resize(30);
    EXPECT_TRUE(DecodeBmp(bytes)->Aborted);
}

// ---- rules of this decoder where the format's own layout or sound output wins

TEST(Bmp, MasksOfTheThreeXHeaderPrecedeTheColourTable) {
    // With the 40-byte header the masks (four with alpha bit fields) take the place right after
    // the header; the optional table of a true-colour bitmap follows them.
    struct TCase {
        const char* Name;
        uint16_t BitCount;
        uint32_t Compression;
        std::vector<uint32_t> Masks;
        uint32_t Pixel;
        TRGB Want;
    } cases[] = {
        {"16-bit bit fields", 16, 3, {0xF800, 0x07E0, 0x001F}, (31u << 11) | 1u, TRGB{8, 0, 248}},
        {"32-bit bit fields", 32, 3, {0x0000FF00, 0x00FF0000, 0xFF000000}, 0x10203040u, TRGB{0x10, 0x20, 0x30}},
        {"32-bit alpha bit fields",
         32,
         6,
         {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
         0x10203040u,
         TRGB{0x10, 0x20, 0x30}},
    };
    for (const TCase& c : cases) {
        TBmpRecipe s = OnePixelBitFields(c.BitCount, c.Compression, c.Masks, c.Pixel);
        s.Palette = {kRed, kBlue};
        s.ColorsUsed = 2;
        auto d = DecodeBmp(BuildBmp(s));
        ASSERT_FALSE(d->Aborted) << c.Name;
        EXPECT_EQ(Px(*d, 0, 0), c.Want) << c.Name;
        ASSERT_EQ(d->Params.ColorMapCount, 2) << c.Name;
        EXPECT_EQ(d->Params.ColorMap[0], kRed) << c.Name;
        EXPECT_EQ(d->Params.ColorMap[1], kBlue) << c.Name;
    }
}

TEST(Bmp, SixteenBitFieldsWithoutAnyMaskBitAreFiveFiveFive) {
    // All-zero masks describe no channel at all: the masks of compression 0 apply.
    auto d = DecodeBmp(BuildBmp(OnePixelBitFields(16, 3, {0, 0, 0}, (31u << 10) | 1u)));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Px(*d, 0, 0), (TRGB{8, 0, 248}));
}

TEST(Bmp, PixelsNoRunReachesShowEntryZero) {
    // 3 x 3: a delta skips the bottom row and the start of the middle one; a run of one pixel;
    // then the data end without an end code, leaving the top row untouched.
    TBmpRecipe s = Spec8(3, 3, {0, 2, 1, 1, 1, 1}, {kRed, kGreen});
    s.Compression = 1;
    auto d = DecodeBmp(BuildBmp(s));
    ASSERT_FALSE(d->Aborted);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(*d, x, y), (x == 1 && y == 1) ? kGreen : kRed) << x << "," << y;
}

TEST(Bmp, RunLengthDataWithoutAnySizeAreReadToTheEnd) {
    // Neither the image-size field nor the file-size field nor the caller gives a length: the run
    // data are what the stream holds from the pixel offset on.
    TBmpRecipe s = Spec8(2, 1, {2, 1, 0, 1}, {kRed, kGreen});
    s.Compression = 1;
    s.ImageSize = 0;
    std::vector<uint8_t> bytes = BuildBmp(s);
    for (int i = 2; i < 6; ++i) bytes[size_t(i)] = 0;
    auto d = DecodeBmp(bytes, 0);
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(Px(*d, 0, 0), kGreen);
    EXPECT_EQ(Px(*d, 1, 0), kGreen);
}

// ---- every layout: progress, the abort flag, the stores

namespace {

// A bitmap of every layout the reader decodes, each pixel of it showing Lit.
struct TLayoutCase {
    const char* Name;
    TBmpRecipe Recipe;
    TRGB Lit; // for 1 bit: white
    bool RunLength;
};

std::vector<TLayoutCase> EveryLayout(int w, int h) {
    auto plain = [&](uint16_t bits, uint32_t compression, std::vector<uint32_t> masks, uint32_t pixel) {
        TBmpRecipe s;
        s.Width = w;
        s.Height = h;
        s.BitCount = bits;
        s.Compression = compression;
        s.Masks = std::move(masks);
        if (bits <= 8) s.Palette = {kBlack, kGreen};
        if (bits == 1) s.Palette = {kBlack, kWhite};
        s.ColorsUsed = uint32_t(s.Palette.size());
        s.Pixels = StoredRows(w, h, bits, [pixel](int, int) { return pixel; });
        return s;
    };
    auto runs = [&](bool rle4) {
        std::vector<uint8_t> data;
        for (int y = 0; y < h; ++y) {
            data.push_back(uint8_t(w));
            data.push_back(rle4 ? 0x11 : 1);
            data.push_back(0);
            data.push_back(y + 1 == h ? 1 : 0);
        }
        TBmpRecipe s = plain(rle4 ? 4 : 8, rle4 ? 2 : 1, {}, 0);
        s.Pixels = data;
        return s;
    };
    return {
        {"1-bit", plain(1, 0, {}, 1), kWhite, false},
        {"4-bit", plain(4, 0, {}, 1), kGreen, false},
        {"8-bit", plain(8, 0, {}, 1), kGreen, false},
        {"16-bit 5-5-5", plain(16, 0, {}, 0x7FFF), TRGB{248, 248, 248}, false},
        {"16-bit 5-6-5 bit fields", plain(16, 3, {0xF800, 0x07E0, 0x001F}, 0x07E0), TRGB{0, 252, 0}, false},
        {"16-bit 4-4-4 bit fields", plain(16, 3, {0x0F00, 0x00F0, 0x000F}, 0x0F00), TRGB{0, 0, 240}, false},
        {"24-bit", plain(24, 0, {}, 0x30A0F0), TRGB{0xF0, 0xA0, 0x30}, false},
        {"32-bit", plain(32, 0, {}, 0x7730A0F0), TRGB{0xF0, 0xA0, 0x30}, false},
        {"32-bit bit fields", plain(32, 3, {0x0000FF00, 0x00FF0000, 0xFF000000}, 0xF0A03000), TRGB{0xF0, 0xA0, 0x30},
         false},
        {"RLE8", runs(false), kGreen, true},
        {"RLE4", runs(true), kGreen, true},
    };
}

bool RowLit(TDecoded& d, int y, const TLayoutCase& c) {
    for (int x = 0; x < d.Bitmap.GetWidth(); ++x) {
        const bool lit = d.Bitmap.GetPixelFormat() == ie1g ? d.Bitmap.GetPixels_ie1g(x, y) : Px(d, x, y) == c.Lit;
        if (!lit) return false;
    }
    return true;
}

} // namespace

TEST(Bmp, EveryLayoutReportsProgressPerRowAndStopsAtTheAbortFlag) {
    for (const TLayoutCase& c : EveryLayout(8, 4)) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> bytes = BuildBmp(c.Recipe);
        auto all = DecodeBmp(bytes, -1, false, 1000);
        ASSERT_FALSE(all->Aborted);
        EXPECT_FALSE(all->Truncated);
        // Uncompressed rows report before each row; run-length data at each end of line.
        const std::vector<int> allSteps = c.RunLength ? std::vector<int>{50, 75, 100} : std::vector<int>{0, 25, 50, 75};
        EXPECT_EQ(all->Progress, allSteps);
        for (int y = 0; y < 4; ++y) EXPECT_TRUE(RowLit(*all, y, c)) << "row " << y;

        // Stopped at 50%: the rows stored before that point (the bottom ones) are decoded.
        auto part = DecodeBmp(bytes, -1, false, 50);
        EXPECT_TRUE(part->Aborted);
        const std::vector<int> partSteps = c.RunLength ? std::vector<int>{50} : std::vector<int>{0, 25, 50};
        EXPECT_EQ(part->Progress, partSteps);
        EXPECT_TRUE(RowLit(*part, 3, c));
        if (!c.RunLength) {
            EXPECT_TRUE(RowLit(*part, 2, c));
        }

        // A flag raised before the call stops the reader before it reads any pixel data.
        TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
        TIEBitmap bitmap;
        EXPECT_TRUE(ReadInto(bytes, bitmap, true, &stream));
        EXPECT_EQ(stream.GetPosition(), int64_t(bytes.size() - c.Recipe.Pixels.size()));
    }
}

TEST(Bmp, EveryLayoutGivesTheSamePixelsOnEveryStore) {
    // A file-mapped image maps one row at a time, a platform bitmap has rows of its own: the
    // pixels must not depend on the store. Top-down rows, run-length gaps painted in a colour
    // other than black and an odd width come along.
    std::vector<TLayoutCase> cases = EveryLayout(13, 5);
    TLayoutCase topDown = cases[6];
    topDown.Name = "24-bit top-down";
    topDown.Recipe.Height = -5;
    topDown.Recipe.Pixels = StoredRows(13, 5, 24, [](int x, int y) { return uint32_t(x * 19 + y * 40) * 0x010203u; });
    cases.push_back(topDown);
    TLayoutCase gaps = cases[9];
    gaps.Name = "RLE8 with gaps";
    gaps.Recipe.Palette = {kRed, kGreen, kBlue};
    gaps.Recipe.ColorsUsed = 3;
    gaps.Recipe.Pixels = {3, 1, 0, 2, 4, 1, 2, 2, 0, 0, 0, 3, 2, 1, 2, 0, 0, 2, 6, 2, 0, 0};
    cases.push_back(gaps);
    TLayoutCase black = gaps;
    black.Name = "RLE8 with gaps and a black entry 0";
    black.Recipe.Palette[0] = kBlack;
    cases.push_back(black);

    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> bytes = BuildBmp(c.Recipe);
        auto memory = DecodeBmp(bytes, -1, false, -1, TBmpStore::Memory);
        ASSERT_FALSE(memory->Aborted);
        ASSERT_EQ(memory->Bitmap.GetLocation(), ieMemory);
        for (TBmpStore store : {TBmpStore::File, TBmpStore::Platform}) {
            auto other = DecodeBmp(bytes, -1, false, -1, store);
            ASSERT_FALSE(other->Aborted);
            EXPECT_EQ(other->Bitmap.GetLocation(), store == TBmpStore::File ? ieFile : ieTBitmap);
            EXPECT_EQ(IEBitmapDigest(other->Bitmap), IEBitmapDigest(memory->Bitmap));
        }
    }
}

TEST(Bmp, RunLengthGapsTakeEntryZeroOverOldPixels) {
    // A wrapped platform bitmap keeps what it showed before: the pixels no run reaches must be
    // painted in entry 0 even when that is black.
    TBmpRecipe s = Spec8(4, 3, {0, 2, 1, 1, 2, 1, 0, 0}, {kBlack, kGreen});
    s.Compression = 1;
    const std::vector<uint8_t> bytes = BuildBmp(s);
    std::unique_ptr<TIEPlatformBitmap> raster = IECreateHeapPlatformBitmap();
    raster->SetBitCount(24);
    raster->SetSize(4, 3);
    for (int y = 0; y < 3; ++y) std::memset(raster->GetScanLine(y), 0xAA, size_t(raster->GetRowLen()));
    TIEBitmap wrapped;
    wrapped.EncapsulateTBitmap(raster.get());
    ASSERT_FALSE(ReadInto(bytes, wrapped));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(wrapped.GetPixels_ie24RGB(x, y), (y == 1 && (x == 1 || x == 2)) ? kGreen : kBlack)
                << x << "," << y;
}

TEST(Bmp, SparseRunLengthBitmapLoadsWithItsPixels) {
    // 4000 x 4000 from a few dozen bytes: line ends, a delta, two runs and the end code. Nothing
    // but the image-size cap limits the area such codes may cover.
    for (TRGB entry0 : {kBlack, kRed}) {
        std::vector<uint8_t> data;
        for (int i = 0; i < 10; ++i) data.insert(data.end(), {0, 0});
        data.insert(data.end(), {255, 1, 0, 2, 100, 200, 3, 2, 0, 0, 0, 1});
        TBmpRecipe s = Spec8(4000, 4000, data, {entry0, kGreen, kBlue});
        s.Compression = 1;
        auto d = DecodeBmp(BuildBmp(s));
        ASSERT_FALSE(d->Aborted);
        EXPECT_FALSE(d->Truncated);
        ASSERT_EQ(d->Bitmap.GetWidth(), 4000);
        ASSERT_EQ(d->Bitmap.GetHeight(), 4000);
        const int runRow = 3999 - 10;
        EXPECT_EQ(Px(*d, 0, runRow), kGreen);
        EXPECT_EQ(Px(*d, 254, runRow), kGreen);
        EXPECT_EQ(Px(*d, 255, runRow), entry0);
        EXPECT_EQ(Px(*d, 355, runRow - 200), kBlue);
        EXPECT_EQ(Px(*d, 357, runRow - 200), kBlue);
        EXPECT_EQ(Px(*d, 358, runRow - 200), entry0);
        EXPECT_EQ(Px(*d, 354, runRow - 200), entry0);
        EXPECT_EQ(Px(*d, 0, 3999), entry0);
        EXPECT_EQ(Px(*d, 3999, 0), entry0);
    }
}

TEST(Bmp, RunLengthClaimBeyondTheImageCapRaisesOutOfMemory) {
    // Six bytes claiming 40000 x 40000: the allocation refuses it with a clear error.
    TBmpRecipe s = Spec8(40000, 40000, {0, 2, 255, 255, 0, 1}, {kRed});
    s.Compression = 1;
    const int64_t savedCap = gIEMaxImageBytes;
    gIEMaxImageBytes = int64_t(64) << 20;
    EXPECT_THROW(DecodeBmp(BuildBmp(s), -1, false, -1, TBmpStore::Memory), EIEOutOfMemory);
    gIEMaxImageBytes = savedCap;
}

TEST(Bmp, MostNegativeHeightIsReportedAsStored) {
    // -2^31 rows has no positive int: the record keeps the stored value, the read aborts.
    TBmpRecipe s = Uncompressed(4, 2, 24);
    s.Height = INT32_MIN;
    for (bool paramsOnly : {true, false}) {
        auto d = DecodeBmp(BuildBmp(s), -1, paramsOnly);
        EXPECT_EQ(d->Params.Height, INT32_MIN);
        EXPECT_EQ(d->Params.Width, 4);
        EXPECT_EQ(d->Aborted, !paramsOnly);
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);
    }
    // One row less is an ordinary top-down claim, reported by its height.
    s.Height = INT32_MIN + 1;
    EXPECT_EQ(DecodeBmp(BuildBmp(s), -1, true)->Params.Height, INT32_MAX);
}

TEST(Bmp, FileThatShrinksWhileReadIsReportedAsEndingEarly) {
    // The stream reports the whole file but delivers only part of it: every read of pixel data
    // notices the short count.
    for (const TLayoutCase& c : EveryLayout(8, 4)) {
        SCOPED_TRACE(c.Name);
        TLayoutCase cut = c;
        if (c.RunLength) cut.Recipe.Pixels.resize(cut.Recipe.Pixels.size() - 2); // no end code
        const std::vector<uint8_t> bytes = BuildBmp(cut.Recipe);
        const int64_t pixelOffset = int64_t(bytes.size() - cut.Recipe.Pixels.size());
        for (int64_t delivered : {int64_t(bytes.size()), pixelOffset + int64_t(cut.Recipe.Pixels.size() / 2)}) {
            TShrinkingStream stream(bytes, delivered);
            auto d = DecodeBmpStream(stream, int64_t(bytes.size()));
            EXPECT_FALSE(d->Aborted);
            EXPECT_EQ(d->Truncated, delivered < int64_t(bytes.size())) << delivered;
            EXPECT_TRUE(RowLit(*d, 3, c));
        }
    }
}

TEST(Bmp, FileCutBetweenOpenAndReadIsReportedAsEndingEarly) {
    const std::string path = testing::TempDir() + "corvane-bmp-cut.bmp";
    const std::vector<uint8_t> bytes = BuildBmp(Uncompressed(64, 64, 24));
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TFileStream stream(path);
    const int64_t length = stream.GetSize();
    ASSERT_EQ(truncate(path.c_str(), off_t(bytes.size() / 2)), 0);
    auto d = DecodeBmpStream(stream, length);
    EXPECT_FALSE(d->Aborted);
    EXPECT_TRUE(d->Truncated);
    std::remove(path.c_str());
}

namespace {

// A palette of 256 distinct colours.
std::vector<TRGB> Distinct256() {
    std::vector<TRGB> p;
    for (int i = 0; i < 256; ++i) p.push_back(TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 37)});
    return p;
}

// The bytes written to a file of their own and read back through a file stream.
std::unique_ptr<TDecoded> DecodeBmpFromFile(const std::vector<uint8_t>& bytes, int64_t length) {
    const std::string path = testing::TempDir() + "corvane-bmp-bands.bmp";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TFileStream stream(path);
    auto d = DecodeBmpStream(stream, length);
    std::remove(path.c_str());
    return d;
}

} // namespace

TEST(Bmp, LargeBitmapsReadInBandsGiveThePixelsOfTheRowByRowRead) {
    // Without a progress event a large bitmap is read in bands on several threads; with one, row
    // by row. Odd widths, both row orders, a file cut inside the pixel data, from memory and
    // from a file: the same pixels and the same truncated mark.
    struct Case {
        const char* Name;
        int Width, Height, Bits;
        int64_t Missing; // bytes cut from the end
    };
    const Case cases[] = {
        {"24-bit bottom-up", 1000, 2800, 24, 0},
        {"24-bit bottom-up, odd width, cut", 1001, 2800, 24, 4'000'001},
        {"24-bit top-down, odd width", 1001, -2800, 24, 0},
        {"24-bit top-down, cut", 1001, -2800, 24, 3},
        {"8-bit, odd width", 3001, 2800, 8, 0},
        {"8-bit, cut", 3001, 2800, 8, 1'000'000},
        {"32-bit, odd width", 751, -2800, 32, 0},
        {"32-bit, cut", 751, 2800, 32, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBmpRecipe s;
        s.Width = c.Width;
        s.Height = c.Height;
        s.BitCount = uint16_t(c.Bits);
        if (c.Bits == 8) {
            s.Palette = Distinct256();
            s.ColorsUsed = 256;
        }
        s.Pixels = StoredRows(c.Width, std::abs(c.Height), c.Bits,
                              [](int x, int y) { return uint32_t(x * 2654435761u + y * 40503u) >> 3; });
        const std::vector<uint8_t> whole = BuildBmp(s);
        const int64_t length = int64_t(whole.size());
        std::vector<uint8_t> bytes(whole.begin(), whole.end() - c.Missing);
        auto rowByRow = DecodeBmp(bytes, length, false, 1000);
        ASSERT_FALSE(rowByRow->Aborted);
        EXPECT_EQ(rowByRow->Truncated, c.Missing > 2); // the 3 bytes of padding of an odd row may go
        const std::string want = IEBitmapDigest(rowByRow->Bitmap);
        for (bool fromFile : {false, true}) {
            auto banded = fromFile ? DecodeBmpFromFile(bytes, length) : DecodeBmp(bytes, length);
            ASSERT_FALSE(banded->Aborted) << fromFile;
            EXPECT_TRUE(banded->Progress.empty());
            EXPECT_EQ(banded->Truncated, rowByRow->Truncated) << fromFile;
            EXPECT_EQ(IEBitmapDigest(banded->Bitmap), want) << fromFile;
        }
        // A file that shrinks while it is read: its size still claims every byte.
        TShrinkingStream shrinking(whole, int64_t(bytes.size()));
        auto cut = DecodeBmpStream(shrinking, length);
        EXPECT_EQ(cut->Truncated, rowByRow->Truncated);
        EXPECT_EQ(IEBitmapDigest(cut->Bitmap), want);
    }
}

TEST(Bmp, LargeRunLengthBitmapsShowEveryRunOnEveryStore) {
    // Runs of every length up to 90 (short ones stored in one go, long ones filled), absolute
    // runs, deltas over rows and columns, early line ends and a missing end code, over an image
    // large enough to be expanded in bands; entry 0 is not black, so every gap must be painted.
    const int w = 1001, h = 2800;
    std::vector<uint8_t> want(size_t(w) * h, 0); // expected index, bottom row first
    std::vector<uint8_t> data;
    uint32_t seed = 99;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    int startX = 0; // a delta keeps the column
    for (int r = 0; r < h;) {
        int x = std::exchange(startX, 0);
        uint8_t* row = want.data() + size_t(r) * w;
        const int stopAt = rnd(9) == 0 ? int(rnd(w)) : w; // some rows end early
        while (x < stopAt) {
            const int n = std::min<int>(1 + int(rnd(90)), stopAt - x);
            if (rnd(5) == 0 && n >= 3) {
                data.insert(data.end(), {0, uint8_t(n)});
                for (int i = 0; i < n; ++i) data.push_back(row[x + i] = uint8_t(rnd(256)));
                if (n & 1) data.push_back(0);
            } else {
                const uint8_t c = uint8_t(rnd(256));
                data.insert(data.end(), {uint8_t(n), c});
                std::memset(row + x, c, size_t(n));
            }
            x += n;
        }
        if (rnd(50) == 0 && r + 3 < h) { // a delta: right and up, the pixels passed keep entry 0
            const int dx = std::min<int>(int(rnd(40)), w - 1 - x), dy = 1 + int(rnd(2));
            data.insert(data.end(), {0, 2, uint8_t(std::max(dx, 0)), uint8_t(dy)});
            startX = x + std::max(dx, 0);
            r += dy;
            continue;
        }
        data.insert(data.end(), {0, 0});
        ++r;
    }
    data.resize(data.size() - 2); // the last line end goes, no end code follows
    TBmpRecipe s = Spec8(w, h, data, Distinct256());
    s.Palette[0] = kRed;
    s.Compression = 1;
    const std::vector<uint8_t> bytes = BuildBmp(s);
    for (TBmpStore store : {TBmpStore::Memory, TBmpStore::File, TBmpStore::Platform}) {
        auto d = DecodeBmp(bytes, -1, false, -1, store);
        ASSERT_FALSE(d->Aborted);
        int wrong = 0;
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) wrong += Px(*d, x, h - 1 - r) != s.Palette[want[size_t(r) * w + x]];
        EXPECT_EQ(wrong, 0) << int(store);
    }
}
