// Targa reader: footer and extension area, colour maps, row orders, run-length rows and alpha.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "formats/tga/ietgafil.h"
#include "readertestutil.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The fields of a made-up Targa file, which BuildTga writes out without checking that they agree.
// Left alone they describe an uncompressed, top-down, 24-bit image of 2 x 2 with no pixel bytes,
// so a test sets just what it is about. The last test fills this with designated initialisers,
// which need an aggregate and the fields in this order.
struct TTgaRecipe {
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 2;
    int MapFirst = 0;
    int MapLength = 0;
    uint8_t MapEntryBits = 0;
    int XPos = 0;
    int YPos = 0;
    int Width = 2;
    int Height = 2;
    uint8_t Depth = 24;
    // Bit 0x20 means the top row comes first, bit 0x10 that rows are stored from the right, and
    // the low four bits count the alpha bits. So 0x38 is top-down, right to left, with 8 alpha
    // bits.
    uint8_t Descriptor = 0x20;
    std::string Id;
    std::vector<uint8_t> Map;
    std::vector<uint8_t> Pixels;
    std::vector<uint8_t> Extension; // written after the pixels
    bool Footer = false;
    // Values from 0 up are written as they stand, so a test can aim the footer at a place that
    // holds no extension area.
    int64_t ExtOffset = -1; // -1: where Extension was written
};

// Writes an 18-byte header, then id, colour map, pixels, extension and footer, with words low byte
// first. The id length comes from Id and has one byte, so Id may hold at most 255 characters. The
// map length, width and height come from their own fields, which lets a test promise more data
// than it supplies.
std::vector<uint8_t> BuildTga(const TTgaRecipe& r) {
    std::vector<uint8_t> v = {uint8_t(r.Id.size()), r.ColorMapType, r.ImageType};
    AppendLE(v, uint16_t(r.MapFirst), 2);
    AppendLE(v, uint16_t(r.MapLength), 2);
    v.push_back(r.MapEntryBits);
    AppendLE(v, uint16_t(r.XPos), 2);
    AppendLE(v, uint16_t(r.YPos), 2);
    AppendLE(v, uint16_t(r.Width), 2);
    AppendLE(v, uint16_t(r.Height), 2);
    v.push_back(r.Depth);
    v.push_back(r.Descriptor);
    v.insert(v.end(), r.Id.begin(), r.Id.end());
    v.insert(v.end(), r.Map.begin(), r.Map.end());
    v.insert(v.end(), r.Pixels.begin(), r.Pixels.end());
    // Must be taken before the extension is appended. With no id or map and 12 pixel bytes it is
    // 18 + 12 = 30.
    const size_t extAt = v.size();
    v.insert(v.end(), r.Extension.begin(), r.Extension.end());
    if (r.Footer) {
        AppendLE(v, r.ExtOffset >= 0 ? uint64_t(r.ExtOffset) : r.Extension.empty() ? 0 : extAt, 4);
        AppendLE(v, 0, 4);
        // Seventeen characters and the closing zero make 18 bytes, all of them written. With the
        // two 4-byte offsets before it the footer takes 26 bytes, and it has to end the file,
        // since that is where a reader looks for it.
        const char sig[18] = "TRUEVISION-XFILE.";
        v.insert(v.end(), sig, sig + 18);
    }
    return v;
}

// The contents BuildExtension writes. Aspect and Gamma are each a numerator and a denominator, so
// the defaults stand for 4/3 and 18/10 = 1.8.
struct TExtension {
    std::string Author = "Ann Author";
    int Date[6] = {12, 31, 1999, 23, 59, 59}; // month, day, year, hour, minute, second
    std::string Job = "job name";
    uint8_t Key[4] = {0, 10, 20, 30};
    int Aspect[2] = {4, 3};
    int Gamma[2] = {18, 10};
};

// Builds the 495-byte extension area from zeros, so a text shorter than its field is ended by a
// zero. The copies do not check lengths: Author and Job have to fit their fields.
std::vector<uint8_t> BuildExtension(const TExtension& e) {
    std::vector<uint8_t> a(495, 0);
    // The area starts with its own size, low byte first: 495 is 0x01EF, stored as EF 01.
    a[0] = 495 & 0xFF;
    a[1] = 495 >> 8;
    std::memcpy(&a[2], e.Author.data(), e.Author.size());
    // Six words fill bytes 367 to 378, right up to the job name at 379. The year 1999 is 0x07CF,
    // so byte 371 gets CF and byte 372 gets 07.
    for (int i = 0; i < 6; ++i) {
        a[size_t(367 + 2 * i)] = uint8_t(e.Date[i]);
        a[size_t(368 + 2 * i)] = uint8_t(e.Date[i] >> 8);
    }
    std::memcpy(&a[379], e.Job.data(), e.Job.size());
    std::memcpy(&a[470], e.Key, 4);
    // Just the low byte of each word is set and the high byte stays zero, so these numbers must be
    // below 256. The aspect words are at 474 and 476, the gamma words at 478 and 480.
    for (int i = 0; i < 2; ++i) {
        a[size_t(474 + 2 * i)] = uint8_t(e.Aspect[i]);
        a[size_t(478 + 2 * i)] = uint8_t(e.Gamma[i]);
    }
    return a;
}

// Runs the reader over the bytes and returns the bitmap, mask, parameters and progress it left
// behind. The run has a progress event, because RunReader's last argument is left at its default;
// the test of large images passes false there to compare the two ways of reading.
std::unique_ptr<TReaderRun> DecodeTga(const std::vector<uint8_t>& bytes, bool preview = false, bool noMask = false) {
    return RunReader(bytes, [&](TStream& s, TReaderRun& r, TProgressRec& p) {
        ReadTGAStream(s, r.Bitmap, r.Params, p, preview, r.Mask, noMask);
    });
}

// 2 x 2 blue, green, red pixels, top row first.
const std::vector<uint8_t> kTopRow = {1, 2, 3, 4, 5, 6};
const std::vector<uint8_t> kBottomRow = {7, 8, 9, 10, 11, 12};
// The decoded form of the two rows above, top row first. TRGB lists its members in the file's
// order of blue, green, red, while CreateRGB takes red first, so TRGB{1, 2, 3} equals CreateRGB(3,
// 2, 1).
const std::vector<TRGB> kPicture = {TRGB{1, 2, 3}, TRGB{4, 5, 6}, TRGB{7, 8, 9}, TRGB{10, 11, 12}};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Without a footer there is no extension area to read, so the fields it would fill must still get
// definite values: empty texts, the date from Date(), a black background, aspect 1.0 and gamma
// 2.2.
TEST(Tga, VersionOneFileGetsTheExtensionDefaults) {
    TTgaRecipe r;
    r.Pixels = Concat({kTopRow, kBottomRow});
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.TGA_Author, "");
    EXPECT_EQ(d->Params.TGA_ImageName, "");
    EXPECT_EQ(d->Params.TGA_Date, Date());
    EXPECT_EQ(d->Params.TGA_Background, TRGB{});
    EXPECT_EQ(d->Params.TGA_AspectRatio, 1.0);
    EXPECT_EQ(d->Params.TGA_Gamma, 2.2);
    EXPECT_FALSE(d->Params.TGA_Compressed);
}

TEST(Tga, ExtensionAreaGivesAuthorDateJobKeyAspectAndGamma) {
    TTgaRecipe r;
    r.Pixels = Concat({kTopRow, kBottomRow});
    r.Extension = BuildExtension(TExtension{});
    r.Footer = true;
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.TGA_Author, "Ann Author");
    EXPECT_EQ(d->Params.TGA_ImageName, "job name");
    // The whole part is the day and the fraction the time: 23:59:59 is second 86399 of 86400.
    EXPECT_DOUBLE_EQ(d->Params.TGA_Date, EncodeDate(1999, 12, 31) + 86399.0 / 86400.0);
    // Bytes 2 to 4 of the key colour are red, green, blue.
    EXPECT_EQ(d->Params.TGA_Background, CreateRGB(10, 20, 30));
    EXPECT_DOUBLE_EQ(d->Params.TGA_AspectRatio, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(d->Params.TGA_Gamma, 1.8);
    EXPECT_EQ(d->Pixels(), kPicture);
}

// Each bad value falls back by itself: the author in the same area is still read. The cases cover
// a month, a day, an hour and a year out of range. These runs use the preview flag, so they also
// show that the extension is read when no pixels are.
TEST(Tga, DatesThatNameNoDayAndRatiosWithAZeroWordKeepTheDefaults) {
    struct TCase {
        const char* Name;
        int Date[6];
    } cases[] = {{"month 13", {13, 1, 2000, 0, 0, 0}},
                 {"30 February", {2, 30, 2000, 0, 0, 0}},
                 {"hour 24", {1, 1, 2000, 24, 0, 0}},
                 {"year 0", {1, 1, 0, 0, 0, 0}}};
    for (const TCase& c : cases) {
        TExtension e;
        std::memcpy(e.Date, c.Date, sizeof e.Date);
        // A zero denominator here and a zero numerator in the gamma below: either one makes the
        // ratio unusable, so both keep their defaults.
        e.Aspect[1] = 0;
        e.Gamma[0] = 0;
        TTgaRecipe r;
        r.Pixels = Concat({kTopRow, kBottomRow});
        r.Extension = BuildExtension(e);
        r.Footer = true;
        auto d = DecodeTga(BuildTga(r), true);
        EXPECT_EQ(d->Params.TGA_Date, Date()) << c.Name;
        EXPECT_EQ(d->Params.TGA_AspectRatio, 1.0) << c.Name;
        EXPECT_EQ(d->Params.TGA_Gamma, 2.2) << c.Name;
        EXPECT_EQ(d->Params.TGA_Author, "Ann Author") << c.Name;
    }
    // The year 2000 divides by 400 and is a leap year, so 29 February must be accepted where 30
    // February was refused. The time stays at the default 23:59:59.
    TExtension leap;
    leap.Date[0] = 2;
    leap.Date[1] = 29;
    leap.Date[2] = 2000;
    TTgaRecipe r;
    r.Pixels = Concat({kTopRow, kBottomRow});
    r.Extension = BuildExtension(leap);
    r.Footer = true;
    EXPECT_DOUBLE_EQ(DecodeTga(BuildTga(r), true)->Params.TGA_Date, EncodeDate(2000, 2, 29) + 86399.0 / 86400.0);
}

TEST(Tga, FooterWithoutAnExtensionAreaOrPointingOutsideReadsNone) {
    // Offset 0 means no extension area and 1 << 30 lies far past the end. The file has 18 + 12 +
    // 26 = 56 bytes, so offset 40 is inside it but leaves 16 bytes, too few for an area of 495.
    for (const int64_t offset : {int64_t(0), int64_t(1) << 30, int64_t(40)}) {
        TTgaRecipe r;
        r.Pixels = Concat({kTopRow, kBottomRow});
        r.Footer = true;
        r.ExtOffset = offset;
        auto d = DecodeTga(BuildTga(r));
        ASSERT_FALSE(d->Aborted) << offset;
        EXPECT_EQ(d->Params.TGA_Author, "") << offset;
        EXPECT_EQ(d->Params.TGA_Date, Date()) << offset;
        EXPECT_EQ(d->Params.TGA_Gamma, 2.2) << offset;
        EXPECT_EQ(d->Pixels(), kPicture) << offset;
    }
}

TEST(Tga, BottomLeftAndTopLeftOriginsGiveOnePicture) {
    TTgaRecipe top;
    top.Pixels = Concat({kTopRow, kBottomRow});
    // Clearing the descriptor makes the file bottom-up, so the bottom row has to be stored first
    // to give the same picture.
    TTgaRecipe bottom = top;
    bottom.Descriptor = 0;
    bottom.Pixels = Concat({kBottomRow, kTopRow});
    EXPECT_EQ(DecodeTga(BuildTga(top))->Pixels(), kPicture);
    EXPECT_EQ(DecodeTga(BuildTga(bottom))->Pixels(), kPicture);
    // Right to left: the pixels of each row are stored from the right.
    TTgaRecipe rtl = top;
    rtl.Descriptor = 0x30;
    rtl.Pixels = {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9};
    EXPECT_EQ(DecodeTga(BuildTga(rtl))->Pixels(), kPicture);
}

TEST(Tga, AlphaOfThirtyTwoBitPixelsFillsTheMaskWhenTheDescriptorSaysSo) {
    TTgaRecipe r;
    r.Depth = 32;
    // 0x28 is top-down (0x20) with 8 alpha bits. The fourth byte of each pixel then goes to the
    // mask, and the colours are the same as in the 24-bit picture.
    r.Descriptor = 0x28;
    r.Pixels = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 10, 11, 12, 40};
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 4);
    EXPECT_EQ(d->Pixels(), kPicture);
    ASSERT_TRUE(d->Mask);
    EXPECT_EQ(d->Mask->GetBitsPerPixel(), 8);
    EXPECT_EQ(d->Mask->GetPixel(0, 0), 10);
    EXPECT_EQ(d->Mask->GetPixel(1, 0), 20);
    EXPECT_EQ(d->Mask->GetPixel(0, 1), 30);
    EXPECT_EQ(d->Mask->GetPixel(1, 1), 40);

    // Right to left: the alpha goes with its pixel.
    r.Descriptor = 0x38;
    r.Pixels = {4, 5, 6, 20, 1, 2, 3, 10, 10, 11, 12, 40, 7, 8, 9, 30};
    d = DecodeTga(BuildTga(r));
    EXPECT_EQ(d->Pixels(), kPicture);
    ASSERT_TRUE(d->Mask);
    EXPECT_EQ(d->Mask->GetPixel(0, 0), 10);
    EXPECT_EQ(d->Mask->GetPixel(1, 1), 40);

    // Without alpha bits in the descriptor, or with the no-mask flag, the mask is left alone.
    r.Descriptor = 0x20;
    EXPECT_FALSE(DecodeTga(BuildTga(r))->Mask);
    r.Descriptor = 0x28;
    EXPECT_FALSE(DecodeTga(BuildTga(r), false, true)->Mask);
}

// Each 5-bit part is shifted left by three, so a full 31 becomes 248 and not 255.
TEST(Tga, SixteenBitColourMapOf256EntriesWidensByAShift) {
    TTgaRecipe r;
    r.ColorMapType = 1;
    r.ImageType = 1;
    r.MapLength = 256;
    r.MapEntryBits = 16;
    r.Depth = 8;
    // 0x7C00, 0x03E0 and 0x801F are full red, green and blue; the top bit of the last must not
    // change the colour. Entry 4 is plain 0x0004, whose blue part 4 becomes 4 << 3 = 32.
    for (int i = 0; i < 256; ++i) AppendLE(r.Map, i == 1 ? 0x7C00 : i == 2 ? 0x03E0 : i == 3 ? 0x801F : i, 2);
    r.Pixels = {1, 2, 3, 4};
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.ColorMapCount, 256);
    EXPECT_FALSE(d->Params.TGA_GrayLevel);
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    EXPECT_EQ(d->Params.ColorMap[1], CreateRGB(248, 0, 0));
    EXPECT_EQ(
        d->Pixels(),
        (std::vector<TRGB>{CreateRGB(248, 0, 0), CreateRGB(0, 248, 0), CreateRGB(0, 0, 248), CreateRGB(0, 0, 32)}));
}

TEST(Tga, ColourMapEntrySizesAndAFirstIndex) {
    struct TCase {
        uint8_t Bits;
        std::vector<uint8_t> Entry; // the colour red 200, green 100, blue 50
    } cases[] = {{24, {50, 100, 200}}, {32, {50, 100, 200, 0}}, {15, {0x86, 0x65}}};
    for (const TCase& c : cases) {
        TTgaRecipe r;
        r.ColorMapType = 1;
        r.ImageType = 1;
        // The map holds the single index 5, so a pixel of 5 must find its first stored entry and a
        // pixel of 0 finds none.
        r.MapFirst = 5;
        r.MapLength = 1;
        r.MapEntryBits = c.Bits;
        r.Depth = 8;
        r.Map = c.Entry;
        r.Pixels = {5, 5, 0, 5};
        auto d = DecodeTga(BuildTga(r));
        ASSERT_FALSE(d->Aborted) << int(c.Bits);
        const TRGB want = c.Bits == 15 ? CreateRGB(200 & 0xF8, 100 & 0xF8, 48) : CreateRGB(200, 100, 50);
        EXPECT_EQ(d->Pixel(0, 0), want) << int(c.Bits);
        EXPECT_EQ(d->Pixel(1, 1), want) << int(c.Bits);
        // Entry 0 is not in the map: the 3-3-2 ramp's first colour.
        EXPECT_EQ(d->Pixel(0, 1), CreateRGB(28, 28, 60)) << int(c.Bits);
        EXPECT_EQ(d->Params.ColorMapCount, 1) << int(c.Bits);
    }
}

TEST(Tga, ColourMapLongerThan256EntriesIsPassedOver) {
    TTgaRecipe r;
    r.ColorMapType = 1;
    r.ImageType = 1;
    r.MapLength = 300;
    r.MapEntryBits = 24;
    r.Depth = 8;
    // Entry 299 is stored as the byte 43 (299 - 256) but is expected back as black, so it was not
    // loaded. The 900 map bytes must still be skipped, or the pixels would be read from inside the
    // map.
    for (int i = 0; i < 300; ++i) r.Map.insert(r.Map.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    r.Pixels = {0, 255, 7, 9};
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    ASSERT_EQ(d->Params.ColorMapCount, 300);
    EXPECT_EQ(d->Params.ColorMap[255], CreateRGB(255, 255, 255));
    EXPECT_EQ(d->Params.ColorMap[299], TRGB{});
    EXPECT_EQ(
        d->Pixels(),
        (std::vector<TRGB>{CreateRGB(0, 0, 0), CreateRGB(255, 255, 255), CreateRGB(7, 7, 7), CreateRGB(9, 9, 9)}));
}

// Gray bytes are widened to 24-bit pixels with three equal channels, while the parameters go on
// describing the file: one sample per pixel, or two when an alpha byte follows the gray.
TEST(Tga, GrayImagesWithAndWithoutAlpha) {
    TTgaRecipe r;
    r.ImageType = 3;
    r.Depth = 8;
    r.Pixels = {0, 100, 200, 255};
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    EXPECT_TRUE(d->Params.TGA_GrayLevel);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(d->Pixel(1, 0), CreateRGB(100, 100, 100));
    EXPECT_EQ(d->Pixel(1, 1), CreateRGB(255, 255, 255));

    // Sixteen-bit gray holds the gray byte, then alpha.
    r.Depth = 16;
    r.Pixels = {0, 9, 100, 9, 200, 9, 255, 9};
    d = DecodeTga(BuildTga(r));
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 2);
    EXPECT_EQ(d->Pixel(1, 0), CreateRGB(100, 100, 100));
}

TEST(Tga, RunLengthTwinLoadsLikeTheUncompressedFile) {
    TTgaRecipe raw;
    raw.Width = 4;
    raw.Height = 2;
    raw.Pixels = {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9};
    TTgaRecipe rle = raw;
    rle.ImageType = 10;
    // A packet byte with the top bit set is a run, otherwise raw pixels follow; the low seven bits
    // plus one give the count. So 0x82 repeats one pixel 3 times, 0x00 and 0x01 bring 1 and 2 raw
    // pixels, and 0x81 repeats 2: eight pixels, with a packet ending at each row end.
    rle.Pixels = {0x82, 1, 2, 3, 0x00, 4, 5, 6, 0x01, 7, 7, 7, 8, 8, 8, 0x81, 9, 9, 9};
    auto a = DecodeTga(BuildTga(raw));
    auto b = DecodeTga(BuildTga(rle));
    ASSERT_FALSE(b->Aborted);
    EXPECT_TRUE(b->Params.TGA_Compressed);
    EXPECT_EQ(a->Pixels(), b->Pixels());
    EXPECT_FALSE(b->Truncated);
}

// The reader has to carry the rest of a packet over to the next row. If it began a new packet with
// each row, it would take pixel bytes for a packet byte.
TEST(Tga, PacketsGoOnPastTheEndOfARow) {
    TTgaRecipe r;
    r.ImageType = 10;
    r.Width = 3;
    r.Height = 2;
    // A run of 4 covers row 0 and the first pixel of row 1; a raw packet of 2 the rest.
    r.Pixels = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(
        d->Pixels(),
        (std::vector<TRGB>{TRGB{1, 2, 3}, TRGB{1, 2, 3}, TRGB{1, 2, 3}, TRGB{1, 2, 3}, TRGB{4, 5, 6}, TRGB{7, 8, 9}}));
}

TEST(Tga, DataEndingEarlyLeavesTheRestBlackAndSaysSo) {
    for (const uint8_t type : {uint8_t(2), uint8_t(10)}) {
        TTgaRecipe r;
        r.ImageType = type;
        r.Descriptor = 0x20;
        // The uncompressed data stops one byte into the second pixel, the run-length data inside
        // the pixel to be repeated. Both count as truncated, not aborted, so the caller still gets
        // a bitmap.
        r.Pixels = type == 2 ? std::vector<uint8_t>{1, 2, 3, 4} : std::vector<uint8_t>{0x83, 1, 2};
        auto d = DecodeTga(BuildTga(r));
        ASSERT_FALSE(d->Aborted) << int(type);
        EXPECT_TRUE(d->Truncated) << int(type);
        EXPECT_EQ(d->Pixel(1, 1), TRGB{}) << int(type);
    }
}

// Missing pixels are treated as zero in the file's own terms. In a colour-mapped image that is map
// entry 0, here {10, 20, 30} and not black; in a 32-bit image it is black with alpha 0.
TEST(Tga, RowsPastTheDataTakeIndexZeroAndNoAlpha) {
    TTgaRecipe cm;
    cm.ColorMapType = 1;
    cm.ImageType = 1;
    cm.MapLength = 2;
    cm.MapEntryBits = 24;
    cm.Depth = 8;
    cm.Height = 3;
    cm.Map = {10, 20, 30, 40, 50, 60};
    cm.Pixels = {1, 1, 1}; // row 0 and half of row 1
    auto d = DecodeTga(BuildTga(cm));
    ASSERT_FALSE(d->Aborted);
    EXPECT_TRUE(d->Truncated);
    EXPECT_EQ(d->Pixel(0, 1), (TRGB{40, 50, 60}));
    EXPECT_EQ(d->Pixel(1, 1), (TRGB{10, 20, 30}));
    EXPECT_EQ(d->Pixel(1, 2), (TRGB{10, 20, 30}));

    TTgaRecipe rgba;
    rgba.ImageType = 10;
    rgba.Depth = 32;
    rgba.Descriptor = 0x28;
    rgba.Height = 3;
    rgba.Pixels = {0x81, 1, 2, 3, 99}; // row 0 only
    d = DecodeTga(BuildTga(rgba));
    ASSERT_TRUE(d->Mask);
    EXPECT_EQ(d->Mask->GetPixel(1, 0), 99);
    EXPECT_EQ(d->Mask->GetPixel(0, 1), 0);
    EXPECT_EQ(d->Mask->GetPixel(1, 2), 0);
    EXPECT_EQ(d->Pixel(1, 2), TRGB{});
}

TEST(Tga, OneAndFourBitPixels) {
    TTgaRecipe one;
    one.ImageType = 3;
    one.Depth = 1;
    one.Width = 10;
    one.Height = 1;
    // Ten pixels take two bytes, highest bit first: 1010 0101 and then 01, with six unused bits.
    one.Pixels = {0xA5, 0x40};
    auto d = DecodeTga(BuildTga(one));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ie1g);
    EXPECT_EQ(d->Params.BitsPerSample, 1);
    EXPECT_EQ(d->Bitmap.GetScanLine(0)[0], 0xA5);
    one.Descriptor = 0x30; // right to left: the bits turn round
    d = DecodeTga(BuildTga(one));
    // Read backwards the ten bits are 1010 1001 01, with zeros at 1, 3, 5, 6 and 8. The six unused
    // bits must not take part: turning the two whole bytes round would move the picture sideways.
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(d->Bitmap.GetPixels_ie1g(x, 0), x != 1 && x != 3 && x != 5 && x != 6 && x != 8) << x;

    TTgaRecipe four;
    four.ColorMapType = 1;
    four.ImageType = 1;
    four.MapLength = 16;
    four.MapEntryBits = 24;
    four.Depth = 4;
    four.Width = 3;
    four.Height = 1;
    for (int i = 0; i < 16; ++i) four.Map.insert(four.Map.end(), {uint8_t(i), 0, 0});
    // The high half of a byte is the left pixel, so this gives indices 1, 15 and 3; the last half
    // byte is filler. Each map entry has its own index as blue, which makes the indices visible in
    // the colours.
    four.Pixels = {0x1F, 0x30};
    d = DecodeTga(BuildTga(four));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Pixels(), (std::vector<TRGB>{TRGB{1, 0, 0}, TRGB{15, 0, 0}, TRGB{3, 0, 0}}));
}

TEST(Tga, ImageIdOriginAndInvalidHeaders) {
    TTgaRecipe r;
    // The length is passed because the text contains a zero byte. The id must come back with all
    // four characters, not cut at the zero.
    r.Id = std::string("id\0x", 4);
    r.XPos = 12;
    r.YPos = 34;
    r.Pixels = Concat({kTopRow, kBottomRow});
    auto d = DecodeTga(BuildTga(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.TGA_Descriptor, std::string("id\0x", 4));
    EXPECT_EQ(d->Params.TGA_XPos, 12);
    EXPECT_EQ(d->Params.TGA_YPos, 34);
    EXPECT_EQ(d->Pixels(), kPicture);

    // Image types 0 and 4 and depths 12 and 0 are refused. By then the header fields are already
    // in the parameters, but no bitmap has been allocated.
    for (const auto& [type, depth] : {std::pair<uint8_t, uint8_t>{0, 24}, {4, 24}, {2, 12}, {2, 0}}) {
        TTgaRecipe bad = r;
        bad.ImageType = type;
        bad.Depth = depth;
        d = DecodeTga(BuildTga(bad));
        EXPECT_TRUE(d->Aborted) << int(type) << "/" << int(depth);
        EXPECT_EQ(d->Params.TGA_XPos, 12);
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);
    }
}

// At 65535 x 65535 and 24 bits the pixels would need about 12.9 GB, while the file has four bytes
// of them. Even as a run, 0xFF gives just 128 pixels, so the size must be checked against the data
// before allocating. The width is still reported.
TEST(Tga, SizesTheDataCannotHoldAllocateNothing) {
    for (const uint8_t type : {uint8_t(2), uint8_t(10)}) {
        TTgaRecipe r;
        r.ImageType = type;
        r.Width = 65535;
        r.Height = 65535;
        r.Pixels = {0xFF, 1, 2, 3};
        auto d = DecodeTga(BuildTga(r));
        EXPECT_TRUE(d->Aborted) << int(type);
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);
        EXPECT_EQ(d->Params.Width, 65535);
    }
    TTgaRecipe empty;
    empty.Width = 0;
    EXPECT_TRUE(DecodeTga(BuildTga(empty))->Aborted);
}

TEST(Tga, ColourMapOfAnEarlierFileDoesNotStay) {
    TTgaRecipe r;
    r.Pixels = Concat({kTopRow, kBottomRow});
    auto d = RunReader(BuildTga(r), [](TStream& s, TReaderRun& run, TProgressRec& p) {
        // Sets a two-entry map before the read, as if the same parameters had served another file.
        // A true-colour image has no map, so the reader must drop this one, count and pointer
        // both.
        const TRGB earlier[2] = {};
        run.Params.SetColorMap(earlier, 2);
        ReadTGAStream(s, run.Bitmap, run.Params, p, false, run.Mask, false);
    });
    EXPECT_EQ(d->Params.ColorMapCount, 0);
    EXPECT_EQ(d->Params.ColorMap, nullptr);
}

TEST(Tga, ParametersOnlyAndProgress) {
    TTgaRecipe r;
    r.Pixels = Concat({kTopRow, kBottomRow});
    auto d = DecodeTga(BuildTga(r), true, true);
    EXPECT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.Width, 2);
    EXPECT_EQ(d->Params.SamplesPerPixel, 3);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);
    EXPECT_TRUE(d->Progress.empty());
    d = DecodeTga(BuildTga(r));
    // Progress is reported at the start of each row as a percentage: row 0 of 2 gives 0 and row 1
    // gives 50. No closing 100 is sent by the reader.
    EXPECT_EQ(d->Progress, (std::vector<int>{0, 50}));
}

// A Targa file has no signature at its start, so TryTGA judges by header bytes that a pixmap's
// text can match by chance. Whatever the answer, the position must be back at 0 for the next
// reader.
TEST(Tga, PortablePixmapIsNotATarga) {
    struct TCase {
        std::vector<uint8_t> Bytes;
        bool Tga;
    } cases[] = {
        // The line feed passes for image type 10 and the 17th byte for a depth of 24.
        {{'P', '6', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n', 0, 0, 0, 0, 0, 24, 0}, false},
        {{'P', '2', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n', 0, 0, 0, 0, 0, 8, 0}, false},
        {BuildTga(TTgaRecipe{}), true},
        {{0, 0, 2, 0, 0, 0, 0}, false}, // too short for a depth
    };
    // A "P6" header whose third byte passes for image type 2 and whose 17th byte is 24.
    std::vector<uint8_t> p6 = {'P', '6', 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    for (const TCase& c : cases) {
        TMemoryStream s(c.Bytes.data(), int64_t(c.Bytes.size()));
        s.SetPosition(0);
        EXPECT_EQ(TryTGA(s), c.Tga);
        EXPECT_EQ(s.GetPosition(), 0);
    }
    TMemoryStream s(p6.data(), int64_t(p6.size()));
    EXPECT_TRUE(TryTGA(s)); // a third byte of 2 is neither blank, comment nor line end
}

} // namespace

TEST(Tga, LargeImagesReadInBandsGiveThePixelsOfTheRowByRowRead) {
    // Without a progress event the rows of a large uncompressed image are read in bands on
    // several threads, with one row by row: odd widths, both row orders, right-to-left rows, gray
    // and a file cut inside the pixels give the same pixels and truncated mark either way.
    struct Case {
        const char* Name;
        int Width, Height;
        uint8_t ImageType, Depth, Descriptor;
        size_t Missing; // bytes cut from the end
    };
    // Each image has over 8 million pixel bytes before the cut. With 3003 bytes to a row, cutting
    // 3,000,001 removes 999 rows and 4 bytes more, so the data stops inside a pixel. The gray case
    // loses 1666 rows and 334 bytes, and the cut of 1 spoils a single pixel.
    const Case cases[] = {
        {"24-bit bottom-up", 1000, 2800, 2, 24, 0x00, 0},
        {"24-bit bottom-up, odd width, cut", 1001, 2800, 2, 24, 0x00, 3'000'001},
        {"24-bit top-down, odd width", 1001, 2800, 2, 24, 0x20, 0},
        {"24-bit right to left, cut", 1001, 2800, 2, 24, 0x10, 1},
        {"8-bit gray, odd width, cut", 3001, 2800, 3, 8, 0x00, 5'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> pixels(size_t(c.Width) * c.Height * (c.Depth / 8) - c.Missing);
        // A repeatable pattern that varies along the data, so rows put in the wrong place or
        // shifted by a few bytes show up in the comparison.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 2654435761u >> 13);
        const TTgaRecipe r{.ImageType = c.ImageType,
                           .Width = c.Width,
                           .Height = c.Height,
                           .Depth = c.Depth,
                           .Descriptor = c.Descriptor,
                           .Id = {},
                           .Map = {},
                           .Pixels = std::move(pixels),
                           .Extension = {}};
        const std::vector<uint8_t> bytes = BuildTga(r);
        // This run has a progress event and so serves as the reference for the banded one below.
        auto rowByRow = DecodeTga(bytes);
        ASSERT_FALSE(rowByRow->Aborted);
        EXPECT_EQ(rowByRow->Truncated, c.Missing > 0);
        auto banded = RunReader(
            bytes,
            [](TStream& s, TReaderRun& run, TProgressRec& p) {
                ReadTGAStream(s, run.Bitmap, run.Params, p, false, run.Mask, false);
            },
            false);
        ASSERT_FALSE(banded->Aborted);
        EXPECT_TRUE(banded->Progress.empty());
        EXPECT_EQ(banded->Truncated, rowByRow->Truncated);
        // Compares the whole pictures, so the pixels past a cut must be filled alike in both, too.
        EXPECT_TRUE(banded->Pixels() == rowByRow->Pixels());
    }
}
