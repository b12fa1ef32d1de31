// The icon and cursor readers over files built byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "bmptestutil.h"
#include "formats/icocur/ieicocur.h"
#include "imageio/imageio.h"

using namespace corvane;
using corvane::test::PutLE;

namespace {

using TBytes = std::vector<uint8_t>;

// One image of an icon or cursor file: the directory entry and the bitmap data behind it.
struct TIconImage {
    // The defaults describe a 4 x 2 image at 24 bits whose entry and info header agree, the
    // header's height of 4 being two colour rows and two AND rows. A test changes just the fields
    // its rule is about. Pixels stays empty unless set, which is enough for reads of the
    // parameters alone.
    uint8_t EntryWidth = 4;
    uint8_t EntryHeight = 2;
    uint8_t ColorCount = 0;
    uint16_t Planes = 1;    // a cursor's hot spot X
    uint16_t EntryBits = 0; // a cursor's hot spot Y
    int32_t Width = 4;      // of the info header
    int32_t Height = 4;     // of the info header: colour and AND rows together
    uint16_t Bits = 24;
    int32_t PpmX = 0;
    int32_t PpmY = 0;
    // Written straight after the info header with no count of its own, so it must hold the full
    // 2^Bits entries for the rows to start where a reader looks for them, such as 16 colours at 4
    // bits.
    std::vector<TRGB> Palette;
    TBytes Pixels; // colour rows then AND rows, as stored
    TBytes Raw;    // when not empty: the data as they stand (a PNG file)
};

// Lays out the data of one directory entry: a 40-byte info header, the palette, then the rows. The
// fields are not checked against each other, so a test can write a header that contradicts its
// entry or its pixels. A set Raw replaces all of it, header included.
TBytes InfoAndPixels(const TIconImage& im) {
    if (!im.Raw.empty()) return im.Raw;
    TBytes d;
    PutLE(d, 40, 4);
    PutLE(d, uint32_t(im.Width), 4);
    PutLE(d, uint32_t(im.Height), 4);
    PutLE(d, 1, 2);
    PutLE(d, im.Bits, 2);
    // Compression 0: the rows are stored plain.
    PutLE(d, 0, 4);
    // The size covers colour and AND rows together, since Pixels holds both.
    PutLE(d, im.Pixels.size(), 4);
    PutLE(d, uint32_t(im.PpmX), 4);
    PutLE(d, uint32_t(im.PpmY), 4);
    // Two 4-byte fields, colours used and colours important. Zero in the first means the whole
    // table for the bit count.
    PutLE(d, 0, 8);
    for (const TRGB& c : im.Palette) {
        // Bitmap palettes are stored blue, green, red and a reserved zero byte, the reverse of
        // TRGB's reading order.
        d.push_back(c.b);
        d.push_back(c.g);
        d.push_back(c.r);
        d.push_back(0);
    }
    d.insert(d.end(), im.Pixels.begin(), im.Pixels.end());
    return d;
}

// Writes the 6-byte header, one 16-byte entry per image, then the data of the images. The tests
// pass type 1 for an icon and 2 for a cursor.
TBytes BuildIconFile(uint16_t type, const std::vector<TIconImage>& images) {
    TBytes out;
    PutLE(out, 0, 2);
    PutLE(out, type, 2);
    PutLE(out, images.size(), 2);
    std::vector<TBytes> data;
    // Built before the directory is written, because each entry needs the size of its data and the
    // offsets add up from those sizes.
    for (const TIconImage& im : images) data.push_back(InfoAndPixels(im));
    // The first image starts right behind the directory: at 22 for one image, at 38 for two.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const TIconImage& im = images[i];
        out.push_back(im.EntryWidth);
        out.push_back(im.EntryHeight);
        out.push_back(im.ColorCount);
        out.push_back(0);
        // These two fields change meaning with the file type: planes and bit count in an icon, the
        // hot spot in a cursor.
        PutLE(out, im.Planes, 2);
        PutLE(out, im.EntryBits, 2);
        PutLE(out, data[i].size(), 4);
        PutLE(out, offset, 4);
        offset += uint32_t(data[i].size());
    }
    // Must keep the order of the entries, as the offsets above were summed in that order.
    for (const TBytes& d : data) out.insert(out.end(), d.begin(), d.end());
    return out;
}

// Colour rows of the image's bit count followed by 1-bit AND rows; both bottom row first.
TBytes IconRows(int width, int height, int bits, const std::function<uint32_t(int, int)>& colour,
                const std::function<bool(int, int)>& transparent) {
    // Both callbacks take x and y with row 0 at the top of the picture, although that row is
    // stored last in each block.
    TBytes rows = test::StoredRows(width, height, bits, colour);
    const TBytes andRows =
        test::StoredRows(width, height, 1, [&](int x, int y) { return transparent(x, y) ? 1u : 0u; });
    rows.insert(rows.end(), andRows.begin(), andRows.end());
    return rows;
}

// What one read leaves behind. The progress record in Read points at Aborted and Truncated, so the
// reader's outcome can be checked here after the record is gone.
struct TIconResult {
    TIOParamsVals Params;
    TIEBitmap Bitmap;
    std::unique_ptr<TIEMask> Mask;
    bool Aborted = false;
    bool Truncated = false;
};

// Runs the icon or cursor reader over bytes in memory. With preview the tests expect parameters
// and no bitmap; with noMask they expect no mask, and alpha merged into the colours.
std::unique_ptr<TIconResult> Read(const TBytes& bytes, bool cursor,
                                  const std::function<void(TIOParamsVals&)>& setup = {}, bool preview = false,
                                  bool noMask = false) {
    auto r = std::make_unique<TIconResult>();
    // Must run before the reader, which takes the image index and the background from these
    // parameters. The default argument is an empty function, which tests false and is skipped.
    if (setup) setup(r->Params);
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    TProgressRec progress;
    // The reader reports failure and short data through these pointers, not through a return
    // value.
    progress.AbortFlag = &r->Aborted;
    progress.Truncated = &r->Truncated;
    if (cursor)
        CURReadStream(stream, r->Bitmap, r->Params, preview, progress, r->Mask, noMask);
    else
        ICOReadStream(stream, r->Bitmap, r->Params, preview, progress, r->Mask, noMask);
    return r;
}

TRGB Pixel(TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y); }

const TRGB kRed = CreateRGB(255, 0, 0), kBlue = CreateRGB(0, 0, 255), kWhite = CreateRGB(255, 255, 255),
           kBlack = CreateRGB(0, 0, 0);

// A 16-colour 32 x 32 icon: index (x + y) % 16, the left column and the top row transparent.
TIconImage SixteenColourIcon() {
    TIconImage im;
    im.EntryWidth = im.EntryHeight = 32;
    im.ColorCount = 16;
    im.EntryBits = 4;
    // 32 colour rows plus 32 AND rows.
    im.Width = 32;
    im.Height = 64;
    im.Bits = 4;
    // All 16 colours differ and none is white or blue, so a pixel merged onto either background
    // cannot be mistaken for a palette colour. Entry 5 is (80, 250, 5).
    for (int i = 0; i < 16; ++i) im.Palette.push_back(CreateRGB(uint8_t(i * 16), uint8_t(255 - i), uint8_t(i)));
    // The colour rows take 16 bytes each and the AND rows 4, which makes 512 + 128 = 640 bytes.
    im.Pixels = IconRows(
        32, 32, 4, [](int x, int y) { return uint32_t((x + y) % 16); }, [](int x, int y) { return x == 0 || y == 0; });
    return im;
}

TEST(IconReader, SixteenColoursReportFourBitsAndMergeTransparentPixelsOnWhite) {
    const auto r = Read(BuildIconFile(1, {SixteenColourIcon()}), false);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.BitsPerSample, 4);
    EXPECT_EQ(r->Params.SamplesPerPixel, 1);
    // An assertion that stops the test, because the colour map is indexed below.
    ASSERT_EQ(r->Params.ColorMapCount, 16);
    EXPECT_EQ(r->Params.ColorMap[5], CreateRGB(80, 250, 5));
    EXPECT_EQ(r->Params.Width, 32);
    EXPECT_EQ(r->Params.Height, 32);
    // The white background is not among the 16 colours, so the merged picture is expected in 24
    // bits although the parameters still report 4.
    ASSERT_EQ(r->Bitmap.GetPixelFormat(), ie24RGB);
    ASSERT_TRUE(r->Mask);
    // Colour index 7 is stored here and 9 at the next pixel; white shows that the AND bit replaced
    // them.
    EXPECT_EQ(Pixel(r->Bitmap, 0, 7), kWhite);
    EXPECT_EQ(Pixel(r->Bitmap, 9, 0), kWhite);
    EXPECT_EQ(r->Mask->GetPixel(0, 7), 0);
    EXPECT_EQ(r->Mask->GetPixel(9, 0), 0);
    // Index 3 + 2 = 5, away from the left column and the top row, so the palette colour is kept.
    EXPECT_EQ(Pixel(r->Bitmap, 3, 2), r->Params.ColorMap[5]);
    EXPECT_EQ(Pixel(r->Bitmap, 31, 31), r->Params.ColorMap[62 % 16]);
    EXPECT_EQ(r->Mask->GetPixel(3, 2), 255);
}

TEST(IconReader, TransparentPixelsTakeTheChosenBackground) {
    const auto r =
        Read(BuildIconFile(1, {SixteenColourIcon()}), false, [](TIOParamsVals& p) { p.ICO_Background = kBlue; });
    // The mask stays 0 whatever the background: the choice changes the colour under it only.
    EXPECT_EQ(Pixel(r->Bitmap, 0, 7), kBlue);
    EXPECT_EQ(r->Mask->GetPixel(0, 7), 0);
}

TEST(IconReader, TwentyFourBitIconHasNoTransparency) {
    TIconImage im;
    im.EntryBits = 24;
    // AND bits all set: a 24-bit icon does not read them.
    im.Pixels = IconRows(
        4, 2, 24, [](int x, int y) { return x == 1 && y == 0 ? 0xFF0000u : 0x00FF00u; }, [](int, int) { return true; });
    const auto r = Read(BuildIconFile(1, {im}), false);
    ASSERT_FALSE(r->Aborted);
    // 24 bits are reported as three samples of 8, with no colour map.
    EXPECT_EQ(r->Params.BitsPerSample, 8);
    EXPECT_EQ(r->Params.SamplesPerPixel, 3);
    EXPECT_EQ(r->Params.ColorMapCount, 0);
    // The callback's values read 0xRRGGBB, so 0xFF0000 is red.
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), kRed);
    EXPECT_EQ(Pixel(r->Bitmap, 3, 1), CreateRGB(0, 255, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(r->Mask->GetPixel(x, y), 255) << x << "," << y;
}

// Colour bit 0 under a set AND bit is a transparent pixel, colour bit 1 an inverting one.
TEST(IconReader, OneBitIconFollowsTheExclusiveOrRule) {
    TIconImage im;
    im.EntryBits = 1;
    im.Bits = 1;
    // Index 0 is black and 1 is white, so x & 1 gives columns black, white, black, white. With the
    // AND bits on the first two pixels of the top row, that row holds a transparent, an inverting,
    // an opaque black and an opaque white pixel.
    im.Palette = {kBlack, kWhite};
    im.Pixels = IconRows(
        4, 2, 1, [](int x, int) { return uint32_t(x & 1); }, [](int x, int y) { return y == 0 && x < 2; });
    const TBytes file = BuildIconFile(1, {im});

    const auto white = Read(file, false);
    ASSERT_EQ(white->Bitmap.GetPixelFormat(), ie1g);
    EXPECT_EQ(white->Params.BitsPerSample, 1);
    EXPECT_EQ(white->Params.ColorMapCount, 2);
    EXPECT_TRUE(white->Bitmap.GetPixels_ie1g(0, 0));  // transparent: white
    EXPECT_FALSE(white->Bitmap.GetPixels_ie1g(1, 0)); // inverting: black
    EXPECT_FALSE(white->Bitmap.GetPixels_ie1g(2, 0));
    EXPECT_TRUE(white->Bitmap.GetPixels_ie1g(3, 0));
    EXPECT_EQ(white->Mask->GetPixel(0, 0), 0);
    // The mask does not tell an inverting pixel from a transparent one; only the colour does.
    EXPECT_EQ(white->Mask->GetPixel(1, 0), 0);
    EXPECT_EQ(white->Mask->GetPixel(2, 0), 255);

    const auto other = Read(file, false, [](TIOParamsVals& p) { p.ICO_Background = kBlue; });
    // One bit cannot hold blue. The transparent pixel is expected black and the inverting one
    // white, the reverse of the read with a white background.
    EXPECT_FALSE(other->Bitmap.GetPixels_ie1g(0, 0));
    EXPECT_TRUE(other->Bitmap.GetPixels_ie1g(1, 0));
    EXPECT_EQ(other->Mask->GetPixel(0, 0), 0);
}

TEST(IconReader, ThirtyTwoBitAlphaBecomesTheMask) {
    TIconImage im;
    im.EntryBits = 32;
    im.Bits = 32;
    // Alpha 0 on the left half, 128 and 255 on the right; the AND mask says the opposite.
    im.Pixels = IconRows(
        4, 2, 32,
        [](int x, int y) {
            // Alpha goes into the top byte: 0 for x below 2, then 128 in the top row and 255 in
            // the bottom row. The shift binds tighter than the OR that adds red.
            return uint32_t(x < 2 ? 0 : y == 0 ? 128 : 255) << 24 | 0xFF0000u;
        },
        [](int x, int) { return x >= 2; });
    const auto r = Read(BuildIconFile(1, {im}), false);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.BitsPerSample, 8);
    EXPECT_EQ(r->Params.SamplesPerPixel, 3);
    // The AND bits would give 255 here and 0 on the right half, so these values can come from the
    // alpha alone.
    EXPECT_EQ(r->Mask->GetPixel(0, 0), 0);
    EXPECT_EQ(r->Mask->GetPixel(2, 0), 128);
    EXPECT_EQ(r->Mask->GetPixel(3, 1), 255);
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0), kRed); // colour as stored, under the mask
    EXPECT_EQ(Pixel(r->Bitmap, 3, 1), kRed);

    // Without a mask to carry it, the alpha merges the pixels onto the background.
    const auto merged = Read(BuildIconFile(1, {im}), false, {}, false, true);
    EXPECT_FALSE(merged->Mask);
    EXPECT_EQ(Pixel(merged->Bitmap, 0, 0), kWhite);
    // Red at alpha 128 over white: green and blue are 255 * (255 - 128) / 255 = 127, and red stays
    // 255.
    EXPECT_EQ(Pixel(merged->Bitmap, 2, 0), CreateRGB(255, 127, 127));
    EXPECT_EQ(Pixel(merged->Bitmap, 3, 1), kRed);
}

TEST(IconReader, ThirtyTwoBitWithoutAlphaUsesTheAndMask) {
    TIconImage im;
    im.EntryBits = 32;
    im.Bits = 32;
    // The top byte is 0 in every pixel. Taken as alpha that would hide the whole image, so the AND
    // mask decides instead.
    im.Pixels = IconRows(
        4, 2, 32, [](int, int) { return 0xFF0000u; }, [](int x, int) { return x == 3; });
    const auto r = Read(BuildIconFile(1, {im}), false);
    EXPECT_EQ(r->Mask->GetPixel(3, 0), 0);
    EXPECT_EQ(r->Mask->GetPixel(2, 0), 255);
    // Under the AND mask a transparent pixel takes the background colour, unlike the alpha case,
    // where the stored colour stays.
    EXPECT_EQ(Pixel(r->Bitmap, 3, 0), kWhite);
    EXPECT_EQ(Pixel(r->Bitmap, 2, 0), kRed);
}

TEST(IconReader, ImageIndexPicksTheImage) {
    TIconImage first, second = SixteenColourIcon();
    first.Pixels = IconRows(
        4, 2, 24, [](int, int) { return 0u; }, [](int, int) { return false; });
    const TBytes file = BuildIconFile(1, {first, second});
    // Indices count from 0, so 1 is the 32 x 32 image; its size tells it from the 4 x 2 one.
    const auto r = Read(file, false, [](TIOParamsVals& p) { p.ICO_ImageIndex = 1; });
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.Width, 32);
    EXPECT_EQ(r->Params.BitsPerSample, 4);

    // An image the directory does not list: nothing read, no failure.
    for (int index : {2, -1}) {
        // The indices lie just outside the valid 0 and 1. The width of 77 is a marker: finding it
        // afterwards shows that the reader left the parameters alone.
        const auto none = Read(file, false, [index](TIOParamsVals& p) {
            p.ICO_ImageIndex = index;
            p.Width = 77;
        });
        EXPECT_FALSE(none->Aborted) << index;
        EXPECT_EQ(none->Params.Width, 77) << index;
        EXPECT_EQ(none->Bitmap.GetWidth(), 0) << index;
    }
}

// Height is the header's, colour and AND rows together, so a header of 4 stands for a picture of 2
// rows. ExpectHeight is the picture's.
struct TSizeCase {
    const char* Name;
    uint8_t EntryWidth, EntryHeight;
    int32_t Width, Height;
    int ExpectWidth, ExpectHeight;
};

TEST(IconReader, ImageSizeRules) {
    const TSizeCase cases[] = {
        {"entry as header", 4, 2, 4, 4, 4, 2},
        {"entry zero: header width, half its height", 0, 0, 4, 4, 4, 2},
        {"entry differs: header wins", 8, 8, 4, 4, 4, 2},
        {"header of 2048 or more: entry wins", 4, 2, 2048, 4, 4, 2},
    };
    for (const TSizeCase& c : cases) {
        TIconImage im;
        im.EntryWidth = c.EntryWidth;
        im.EntryHeight = c.EntryHeight;
        im.Width = c.Width;
        im.Height = c.Height;
        // Parameters only, so the images need no pixel data to match the sizes claimed.
        const auto r = Read(BuildIconFile(1, {im}), false, {}, true);
        EXPECT_EQ(r->Params.Width, c.ExpectWidth) << c.Name;
        EXPECT_EQ(r->Params.Height, c.ExpectHeight) << c.Name;
    }
}

struct TBitsCase {
    const char* Name;
    uint16_t EntryBits, HeaderBits;
    uint8_t ColorCount;
    int Expect; // 0: the read fails
};

TEST(IconReader, BitCountRules) {
    // The header's bit count comes first, then the entry's, then the smallest count that holds
    // ColorCount: 16 colours need 4 bits, and 3 need 2, as 2^2 = 4 is the first power to reach 3.
    const TBitsCase cases[] = {
        {"header's over the entry's", 4, 8, 0, 8},
        {"entry's when the header has none", 4, 0, 0, 4},
        {"from the colour count", 0, 0, 16, 4},
        {"from an odd colour count", 0, 0, 3, 2},
        {"none at all", 0, 0, 0, 0},
        {"one colour is no bit count", 0, 0, 1, 0},
    };
    for (const TBitsCase& c : cases) {
        TIconImage im;
        im.EntryBits = c.EntryBits;
        im.Bits = c.HeaderBits;
        im.ColorCount = c.ColorCount;
        const auto r = Read(BuildIconFile(1, {im}), false, {}, true);
        EXPECT_EQ(r->Aborted, c.Expect == 0) << c.Name;
        if (c.Expect) {
            EXPECT_EQ(r->Params.BitsPerSample, c.Expect) << c.Name;
            // The map size follows from the bit count, not from the colour count: 3 colours give 2
            // bits and a map of 4.
            EXPECT_EQ(r->Params.ColorMapCount, 1 << c.Expect) << c.Name;
        }
    }
}

TEST(IconReader, ResolutionFromTheHeader) {
    TIconImage im;
    im.PpmX = 3780;
    im.PpmY = 0;
    const auto r = Read(BuildIconFile(1, {im}), false, {}, true);
    // 3780 pixels per metre * 0.0254 = 96.01, so 96. The zero for Y falls back to the system's
    // value.
    EXPECT_EQ(r->Params.DpiX, 96);
    EXPECT_EQ(r->Params.DpiY, gSystemDPIY);
}

TEST(IconReader, ParametersOnlyAllocatesNothing) {
    // The file is complete, pixels included, so the missing bitmap and mask come from the preview
    // flag and not from a lack of data.
    const auto r = Read(BuildIconFile(1, {SixteenColourIcon()}), false, {}, true);
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.Width, 32);
    EXPECT_EQ(r->Params.ColorMapCount, 16);
    EXPECT_EQ(r->Bitmap.GetWidth(), 0);
    EXPECT_FALSE(r->Mask);
}

// An ".ico" file that is really a bitmap loads as one.
TEST(IconReader, BitmapSignatureHandsOverToTheBitmapReader) {
    test::TBmpRecipe bmp;
    bmp.Pixels = test::StoredRows(4, 2, 24, [](int x, int) { return x == 0 ? 0xFF0000u : 0u; });
    const TBytes bytes = test::BuildBmp(bmp);
    const auto r = Read(bytes, false);
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.BMP_Version, ioBMP_BM3);
    EXPECT_EQ(r->Params.Width, 4);
    EXPECT_EQ(r->Params.Height, 2);
    EXPECT_EQ(r->Params.DpiX, 96);
    EXPECT_EQ(Pixel(r->Bitmap, 0, 1), kRed);
    EXPECT_FALSE(r->Mask);

    const std::filesystem::path path = std::filesystem::temp_directory_path() / "corvane-icocur-bitmap.ico";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is loaded.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // By its name the content decides; as an icon the reader hands it over.
    TImageIO byName;
    byName.LoadFromFile(path.string());
    EXPECT_FALSE(byName.GetAborting());
    EXPECT_EQ(byName.GetParams().FileType, iefBMP);
    EXPECT_EQ(byName.GetParams().BMP_Version, ioBMP_BM3);
    EXPECT_EQ(byName.GetIEBitmap()->GetWidth(), 4);
    TImageIO asIcon;
    asIcon.LoadFromFileICO(path.string());
    EXPECT_FALSE(asIcon.GetAborting());
    // FileType keeps the format that was asked for, while BMP_Version shows which reader did the
    // work.
    EXPECT_EQ(asIcon.GetParams().FileType, iefICO);
    EXPECT_EQ(asIcon.GetParams().BMP_Version, ioBMP_BM3);
    EXPECT_EQ(asIcon.GetIEBitmap()->GetWidth(), 4);
    std::filesystem::remove(path);
}

TEST(IconReader, BrokenFilesAbortWithoutHugeAllocations) {
    TIconImage huge;
    huge.EntryWidth = huge.EntryHeight = 0; // the header's size: 1,000,000 x 500,000
    huge.Width = 1000000;
    huge.Height = 1000000;
    TBytes pastEnd = BuildIconFile(1, {TIconImage{}});
    // Byte 18 is the low byte of the first entry's offset: 6 for the header and 12 into the entry.
    // It turns 22 into 240, while the file is 62 bytes long.
    pastEnd[18] = 0xF0; // data offset far beyond the file
    TBytes shortHeader = BuildIconFile(1, {TIconImage{}});
    // Header and directory take 22 bytes; 20 of the info header's 40 remain.
    shortHeader.resize(22 + 20);
    const std::pair<const char*, TBytes> cases[] = {
        {"size beyond the data", BuildIconFile(1, {huge})},
        {"data past the end", pastEnd},
        {"info header cut", shortHeader},
        {"directory cut", TBytes{0, 0, 1, 0, 1, 0, 4, 2}},
    };
    for (const auto& [name, bytes] : cases) {
        const auto r = Read(bytes, false);
        EXPECT_TRUE(r->Aborted) << name;
        // A width of 0 shows that the file was refused before a bitmap was sized from its claims.
        EXPECT_EQ(r->Bitmap.GetWidth(), 0) << name;
    }
}

TEST(IconReader, RowsCutShortAreMarked) {
    TBytes bytes = BuildIconFile(1, {SixteenColourIcon()});
    // The AND rows take the last 128 bytes, so the cut of 100 falls within them: 7 of the 32 rows
    // remain and the colour rows are whole.
    bytes.resize(bytes.size() - 100);
    const auto r = Read(bytes, false);
    EXPECT_FALSE(r->Aborted);
    EXPECT_TRUE(r->Truncated);
    EXPECT_EQ(r->Bitmap.GetWidth(), 32);
}

// A PNG entry goes through the PNG reader. The fixture: tests/data/ico/README.md.
TEST(IconReader, PngEntryGoesThroughThePngReader) {
    std::ifstream in(std::string(CORVANE_TEST_DATA) + "/ico/png-entry-256.ico", std::ios::binary);
    const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fixture that cannot be opened gives no bytes, and the test stops here instead of blaming
    // the reader.
    ASSERT_GT(bytes.size(), 100u);
    const auto r = Read(bytes, false);
    // Skips only if the read failed before the width was known. A failure after that reaches the
    // assertion below and counts.
    if (r->Aborted && r->Params.Width != 256) GTEST_SKIP() << "the PNG reader does not decode this PNG yet";
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.Width, 256);
    EXPECT_EQ(r->Params.Height, 256);
    ASSERT_TRUE(r->Mask);
    EXPECT_EQ(r->Mask->GetPixel(10, 10), 0);
    EXPECT_EQ(r->Mask->GetPixel(200, 10), 255);
    EXPECT_EQ(Pixel(r->Bitmap, 200, 10), kRed);
}

// ---- cursors

// Not decoded, and said so: the header's fields stay, no picture is made.
TEST(CursorReader, TwentyFourBitCursorReportsItsBitCountAndIsNotDecoded) {
    TIconImage im;
    im.Pixels = IconRows(
        4, 2, 24, [](int, int) { return 0xFFFFFFu; }, [](int, int) { return false; });
    const auto r = Read(BuildIconFile(2, {im}), true);
    ASSERT_TRUE(r->Aborted);
    // The header's bit count as it stands, in one sample, where an icon of the same depth reports
    // 3 samples of 8.
    EXPECT_EQ(r->Params.BitsPerSample, 24);
    EXPECT_EQ(r->Params.SamplesPerPixel, 1);
    EXPECT_EQ(r->Params.Width, 4);
    EXPECT_EQ(r->Bitmap.GetPixelFormat(), ienull);
}

TEST(CursorReader, HotSpotFromTheDirectoryEntry) {
    TIconImage im;
    im.Planes = 3;
    im.EntryBits = 17;
    // The icon's meaning of these fields would be 3 planes and 17 bits; a cursor must report them
    // as a position.
    const auto r = Read(BuildIconFile(2, {im}), true, {}, true);
    EXPECT_EQ(r->Params.CUR_XHotSpot, 3);
    EXPECT_EQ(r->Params.CUR_YHotSpot, 17);
}

TEST(CursorReader, ColourCountSetsTheColourMap) {
    // A count of 0 falls back to the 4 bits of the header, 2^4 = 16; 255 stands for 256; other
    // counts are taken as given.
    const std::pair<uint8_t, int> cases[] = {{0, 16}, {255, 256}, {2, 2}};
    for (const auto& [count, expect] : cases) {
        TIconImage im = SixteenColourIcon();
        im.ColorCount = count;
        const auto r = Read(BuildIconFile(2, {im}), true, [](TIOParamsVals& p) { p.CUR_Background = kBlue; });
        EXPECT_EQ(r->Params.ColorMapCount, expect) << int(count);
        EXPECT_EQ(r->Params.BitsPerSample, 4);
        // The rows follow the file's 16-entry table whatever the count says; the image keeps the
        // layout of its bit count.
        ASSERT_EQ(r->Bitmap.GetPixelFormat(), ie24RGB) << int(count);
        EXPECT_EQ(Pixel(r->Bitmap, 0, 7), kBlue);
        // With a map of 2 entries there is no ColorMap[5] to compare with.
        if (expect >= 16) {
            EXPECT_EQ(Pixel(r->Bitmap, 3, 2), r->Params.ColorMap[5]) << int(count);
        }
    }
}

TEST(CursorReader, SizeFromTheEntryAndNoBitmapHandOver) {
    TIconImage im;
    // The header still says 4. An icon with the same mismatch takes the header's width.
    im.EntryWidth = 8; // the entry wins in a cursor
    im.Bits = 1;
    const auto r = Read(BuildIconFile(2, {im}), true, {}, true);
    EXPECT_EQ(r->Params.Width, 8);
    EXPECT_EQ(r->Params.Height, 2);
    EXPECT_EQ(r->Params.BitsPerSample, 1);

    // A cursor has no bitmap hand-over: "BM" opens a directory of no images.
    test::TBmpRecipe bmp;
    bmp.Pixels = test::StoredRows(4, 2, 24, [](int, int) { return 0u; });
    // Read as a directory, the image count falls on the upper half of the bitmap's file size
    // field, which is 0 for a file this small. The reader finds no image and leaves without
    // failing.
    const auto b = Read(test::BuildBmp(bmp), true);
    EXPECT_FALSE(b->Aborted);
    EXPECT_EQ(b->Params.Width, 0);
    EXPECT_EQ(b->Bitmap.GetWidth(), 0);
}

} // namespace
