// PCX reader: header checks, both palettes, plane layouts and runs that carry over line ends.
#include <gtest/gtest.h>

#include "formats/pcx/pcxfilter.h"
#include "readertestutil.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Describes a PCX file to build. The defaults give a 4 x 2 image of 8-bit indices in one
// run-length coded plane, and a test changes just what it is about. Nothing here is checked for
// consistency, which lets the tests write broken headers as easily as good ones.
struct TPcxRecipe {
    uint8_t Manufacturer = 10;
    uint8_t Version = 5;
    uint8_t Encoding = 1;
    uint8_t Bits = 8;
    int Width = 4;
    int Height = 2;
    int DpiX = 300;
    int DpiY = 300;
    int Planes = 1;
    int BytesPerLine = -1;           // -1: the row's bytes, rounded up to even
    std::vector<TRGB> HeaderPalette; // up to 16
    std::vector<uint8_t> Data;       // the coded plane lines
    std::vector<TRGB> EndPalette;    // appended after a 0x0C marker when not empty
};

// Appends the fields in file order, so the position of each statement is the offset of its field;
// moving or dropping one shifts everything behind it.
std::vector<uint8_t> BuildPcx(const TPcxRecipe& r) {
    std::vector<uint8_t> v = {r.Manufacturer, r.Version, r.Encoding, r.Bits};
    AppendLE(v, 0, 2);
    AppendLE(v, 0, 2);
    // The window stores its last column and row, not its size: width 4 is written as 3. The cast
    // keeps 16 bits, so a height of 65536 still fits as 65535 and a width of 0 wraps to 65535.
    AppendLE(v, uint16_t(r.Width - 1), 2);
    AppendLE(v, uint16_t(r.Height - 1), 2);
    AppendLE(v, uint16_t(r.DpiX), 2);
    AppendLE(v, uint16_t(r.DpiY), 2);
    // All 16 entries are written whatever the recipe holds, with black for the missing ones, since
    // the table takes a fixed 48 bytes of the header.
    for (int i = 0; i < 16; ++i) {
        const TRGB c = i < int(r.HeaderPalette.size()) ? r.HeaderPalette[size_t(i)] : TRGB{};
        v.insert(v.end(), {c.r, c.g, c.b});
    }
    // A filler byte at offset 64, which puts the plane count at 65 and the line length at 66.
    v.push_back(0);
    v.push_back(uint8_t(r.Planes));
    // Bits are rounded up to bytes and then to an even count: 3 pixels of 8 bits need 3 bytes and
    // get (3 + 1) / 2 * 2 = 4, while 10 pixels of 1 bit need 2 and keep 2.
    const int bpl = r.BytesPerLine >= 0 ? r.BytesPerLine : ((r.Width * r.Bits + 7) / 8 + 1) / 2 * 2;
    AppendLE(v, uint16_t(bpl), 2);
    // 68 bytes are written so far; zeros fill the header to 128, where the coded data must start.
    v.resize(128, 0);
    v.insert(v.end(), r.Data.begin(), r.Data.end());
    if (!r.EndPalette.empty()) {
        v.push_back(0x0C);
        // The table has 256 entries even if the recipe gives fewer, so marker and table together
        // take 769 bytes, which is how a reader can find them from the end of the file.
        for (int i = 0; i < 256; ++i) {
            const TRGB c = i < int(r.EndPalette.size()) ? r.EndPalette[size_t(i)] : TRGB{};
            v.insert(v.end(), {c.r, c.g, c.b});
        }
    }
    return v;
}

// Runs the reader over the bytes in memory and hands back the bitmap, parameters and outcome
// together. With preview set, the header and palette are read but no pixels.
std::unique_ptr<TReaderRun> DecodePcx(const std::vector<uint8_t>& bytes, bool preview = false) {
    return RunReader(bytes, [&](TStream& s, TReaderRun& r, TProgressRec& p) {
        ReadPcxStream(s, r.Bitmap, r.Params, s.GetSize(), p, preview);
    });
}

const TRGB kRed = CreateRGB(255, 0, 0), kGreen = CreateRGB(0, 255, 0), kBlue = CreateRGB(0, 0, 255),
           kWhite = CreateRGB(255, 255, 255), kGray = CreateRGB(128, 128, 128);

TEST(Pcx, EightBitIndicesGoThroughThePaletteAtTheEnd) {
    TPcxRecipe r;
    // A byte with its top two bits set is a run whose length is in the low six: 0xC2, 0x02 gives
    // two 2s, and 0xC4, 0x03 fills the second row with four 3s. Smaller bytes stand for
    // themselves.
    r.Data = {0x00, 0x01, 0xC2, 0x02, // 0 1 2 2
              0xC4, 0x03};            // 3 3 3 3
    r.EndPalette = {kRed, kGreen, kBlue, kWhite};
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    ASSERT_EQ(d->Params.ColorMapCount, 256);
    EXPECT_EQ(d->Params.ColorMap[1], kGreen);
    // The recipe names four colours, so the last of the 256 entries shows that the padding is
    // black.
    EXPECT_EQ(d->Params.ColorMap[255], TRGB{});
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(d->Pixels(), (std::vector<TRGB>{kRed, kGreen, kBlue, kBlue, kWhite, kWhite, kWhite, kWhite}));
    EXPECT_FALSE(d->Truncated);
}

TEST(Pcx, SixteenColoursAsFourBitPlanes) {
    TPcxRecipe r;
    r.Bits = 1;
    r.Planes = 4;
    r.Width = 8;
    r.Height = 1;
    // Eight 1-bit pixels fill one byte, so the second byte of each plane line is padding that the
    // reader has to step over to reach the next plane.
    r.BytesPerLine = 2;
    for (int i = 0; i < 16; ++i) r.HeaderPalette.push_back(CreateRGB(uint8_t(i * 16), uint8_t(i), 0));
    // Pixel x has index x + 8 * (x & 1): plane p holds bit p of it, first pixel in the top bit.
    r.Data = {0x55, 0x00,  // bit 0: x = 1, 3, 5, 7
              0x33, 0x00,  // bit 1: x = 2, 3, 6, 7
              0x0F, 0x00,  // bit 2: x = 4..7
              0x55, 0x00}; // bit 3: odd x
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    // Four planes of one bit are reported as one sample of four bits, which matches the 16-entry
    // table.
    EXPECT_EQ(d->Params.BitsPerSample, 4);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    ASSERT_EQ(d->Params.ColorMapCount, 16);
    EXPECT_EQ(d->Params.ColorMap[9], CreateRGB(144, 9, 0));
    for (int x = 0; x < 8; ++x) {
        const int idx = x + 8 * (x & 1);
        EXPECT_EQ(d->Pixel(x, 0), CreateRGB(uint8_t(idx * 16), uint8_t(idx), 0)) << x;
    }
}

TEST(Pcx, TwentyFourBitsFromRedGreenAndBluePlaneLines) {
    TPcxRecipe r;
    r.Planes = 3;
    r.Width = 2;
    r.Height = 2;
    // The values stay below 0xC0, so each is a literal although run-length coding is on. A row is
    // stored as whole lines per colour: its first pixel takes 10, 20 and 30, the first byte of
    // each line.
    r.Data = {10, 11, 20, 21, 30, 31, // row 0: red, green, blue lines
              40, 41, 50, 51, 60, 61};
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BitsPerSample, 8);
    EXPECT_EQ(d->Params.SamplesPerPixel, 3);
    EXPECT_EQ(d->Params.ColorMapCount, 0);
    EXPECT_EQ(d->Pixels(),
              (std::vector<TRGB>{CreateRGB(10, 20, 30), CreateRGB(11, 21, 31), CreateRGB(40, 50, 60),
                                 CreateRGB(41, 51, 61)}));
}

TEST(Pcx, EightColoursAsThreeBitPlanes) {
    TPcxRecipe r;
    r.Bits = 1;
    r.Planes = 3;
    r.Width = 3;
    r.Height = 1;
    r.HeaderPalette = {TRGB{}, kRed, kGreen, kBlue, kWhite, kGray, TRGB{}, TRGB{}};
    // 0xA0 sets bit 0 for pixels 0 and 2, the middle plane is empty, and 0x20 sets bit 2 for pixel
    // 2. That gives 1, 0 and 1 + 4 = 5.
    r.Data = {0xA0, 0x00, 0x00, 0x00, 0x20, 0x00}; // indices 1, 0, 5
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.ColorMapCount, 8);
    EXPECT_EQ(d->Pixels(), (std::vector<TRGB>{kRed, TRGB{}, kGray}));
}

TEST(Pcx, TwoAndFourBitIndicesThroughTheHeaderPalette) {
    for (const uint8_t bits : {uint8_t(2), uint8_t(4)}) {
        SCOPED_TRACE(int(bits));
        TPcxRecipe r;
        r.Bits = bits;
        r.Width = 3;
        r.Height = 1;
        r.HeaderPalette = {TRGB{}, kRed, kGreen, kBlue};
        // At two bits 0x6C splits into 01 10 11 00; at four bits 0x12, 0x30 splits into 1, 2, 3,
        // 0. The last value lies past the width of 3 and is dropped.
        r.Data = bits == 2 ? std::vector<uint8_t>{0x6C, 0x00} : std::vector<uint8_t>{0x12, 0x30}; // 1, 2, 3
        auto d = DecodePcx(BuildPcx(r));
        ASSERT_FALSE(d->Aborted);
        EXPECT_EQ(d->Params.BitsPerSample, bits);
        EXPECT_EQ(d->Params.ColorMapCount, 1 << bits);
        EXPECT_EQ(d->Pixels(), (std::vector<TRGB>{kRed, kGreen, kBlue}));
    }
}

TEST(Pcx, MonochromeKeepsItsBits) {
    TPcxRecipe r;
    r.Bits = 1;
    r.Width = 10;
    r.Height = 1;
    r.HeaderPalette = {kWhite, TRGB{}}; // not applied: a set bit is white
    r.Data = {0xA5, 0x40};
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ie1g);
    EXPECT_EQ(d->Params.BitsPerSample, 1);
    EXPECT_EQ(d->Params.ColorMapCount, 2);
    EXPECT_EQ(d->Bitmap.GetScanLine(0)[0], 0xA5);
    // Ten pixels use two bits of the second byte, so the mask leaves out the six padding bits,
    // whose content is not promised.
    EXPECT_EQ(d->Bitmap.GetScanLine(0)[1] & 0xC0, 0x40);
}

TEST(Pcx, RunsCarryAcrossPlaneLinesAndRows) {
    TPcxRecipe r;
    r.Planes = 3;
    r.Width = 2;
    r.Height = 2;
    // One run of 5 fills red and green of row 0 and the first blue byte; another of 5 ends in
    // row 1's green line.
    r.Data = {0xC5, 7, 0xC5, 9, 1, 2};
    // Read as one stream, the runs give 5 + 5 + 2 = 12 bytes, exactly two rows of three 2-byte
    // lines. Restarting the decoder at a line would lose the rest of a run and shift every later
    // colour.
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Pixels(),
              (std::vector<TRGB>{CreateRGB(7, 7, 7), CreateRGB(7, 7, 9), CreateRGB(9, 9, 1), CreateRGB(9, 9, 2)}));
    EXPECT_FALSE(d->Truncated);
}

TEST(Pcx, ResolutionWithAZeroAxisIsTheSystemResolution) {
    // One zero axis discards both values, so the good 300 of the other axis is not kept; a pair
    // without a zero passes unchanged.
    struct TCase {
        int X, Y, WantX, WantY;
    } cases[] = {{0, 300, gSystemDPIX, gSystemDPIY}, {300, 0, gSystemDPIX, gSystemDPIY}, {150, 300, 150, 300}};
    for (const TCase& c : cases) {
        TPcxRecipe r;
        r.DpiX = c.X;
        r.DpiY = c.Y;
        auto d = DecodePcx(BuildPcx(r), true);
        EXPECT_EQ(d->Params.DpiX, c.WantX) << c.X << "x" << c.Y;
        EXPECT_EQ(d->Params.DpiY, c.WantY) << c.X << "x" << c.Y;
    }
}

TEST(Pcx, HeaderChecksAbortBeforeAnythingIsWritten) {
    struct TCase {
        const char* Name;
        uint8_t Manufacturer, Encoding, Bits;
    } cases[] = {
        {"first byte not 10", 11, 1, 8}, {"encoding 2", 10, 2, 8}, {"16 bits", 10, 1, 16}, {"0 bits", 10, 1, 0}};
    for (const TCase& c : cases) {
        TPcxRecipe r;
        // Version 3 differs from the record's default of 5, so a reader that stored header fields
        // before checking them would be caught below.
        r.Version = 3;
        r.Manufacturer = c.Manufacturer;
        r.Encoding = c.Encoding;
        r.Bits = c.Bits;
        auto d = DecodePcx(BuildPcx(r));
        EXPECT_TRUE(d->Aborted) << c.Name;
        EXPECT_EQ(d->Params.PCX_Version, 5) << c.Name; // still the record's default
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull) << c.Name;
    }
    // Input too short to hold a header is refused in the same way.
    EXPECT_TRUE(DecodePcx({})->Aborted);
}

TEST(Pcx, EncodingByteNamesTheCompression) {
    TPcxRecipe r;
    r.Encoding = 0;
    // With run-length coding on, 0xC1 to 0xC4 would each start a run; here they are four plain
    // indices, and all 8 bytes are needed for the two rows.
    r.Data = {0xC1, 0xC2, 0xC3, 0xC4, 1, 2, 3, 4}; // bytes as they are, no runs
    r.EndPalette = {kRed};
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.PCX_Compression, ioPCX_UNCOMPRESSED);
    EXPECT_EQ(d->Params.PCX_Version, 5);
    r.Encoding = 1;
    r.Data = {1, 2, 3, 4, 1, 2, 3, 4};
    EXPECT_EQ(DecodePcx(BuildPcx(r))->Params.PCX_Compression, ioPCX_RLE);
}

TEST(Pcx, ParametersOnlyDecodesNothing) {
    TPcxRecipe r;
    r.Data = {0, 1, 2, 3, 0, 1, 2, 3};
    r.EndPalette = {kRed};
    auto d = DecodePcx(BuildPcx(r), true);
    EXPECT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.Width, 4);
    EXPECT_EQ(d->Params.Height, 2);
    // The palette sits behind the pixel data, yet it is still read here, so a preview reports the
    // full table while the bitmap stays unallocated.
    EXPECT_EQ(d->Params.ColorMapCount, 256);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);
}

TEST(Pcx, DataEndingEarlyLeavesTheRestAtEntryZero) {
    TPcxRecipe r;
    r.Height = 3;
    // The whole file is 128 + 5 = 133 bytes, fewer than the 769 that a marker and table would
    // take.
    r.Data = {1, 1, 1, 1, 0xC3}; // row 0, then a run with no value byte
    // Too short for a palette at the end: it stays black.
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_TRUE(d->Truncated);
    EXPECT_EQ(d->Bitmap.GetHeight(), 3);
    EXPECT_EQ(d->Pixel(3, 2), d->Pixel(0, 1));
}

// An 8-bit line shorter than the row in a file cut before its palette: the rows are decoded, the
// columns past the line show index 0, the table is the fall-back (black), and the file ends early.
// With its palette the same header is a broken one.
TEST(Pcx, ShortEightBitLineInACutFileIsDecoded) {
    TPcxRecipe r;
    r.Width = 8;
    r.Height = 2;
    r.BytesPerLine = 4;
    r.Encoding = 0;
    // The 8 bytes fill both 4-byte lines the header describes, so what the file lacks is its
    // palette, not line data.
    r.Data = {10, 50, 100, 200, 1, 2, 3, 4};
    auto d = DecodePcx(BuildPcx(r));
    ASSERT_FALSE(d->Aborted);
    EXPECT_TRUE(d->Truncated);
    EXPECT_EQ(d->Params.Width, 8);
    EXPECT_EQ(d->Params.ColorMapCount, 256);
    ASSERT_EQ(d->Bitmap.GetPixelFormat(), ie24RGB);
    ASSERT_EQ(d->Bitmap.GetWidth(), 8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(d->Pixel(x, y), TRGB{}) << x << "," << y;

    // Now the palette is present and the file is complete, so the short line can no longer be put
    // down to a cut and the load is refused.
    r.EndPalette.assign(256, CreateRGB(1, 2, 3));
    EXPECT_TRUE(DecodePcx(BuildPcx(r))->Aborted);
}

TEST(Pcx, SizesTheDataCannotHoldAllocateNothing) {
    struct TCase {
        const char* Name;
        int Width, Height, BytesPerLine;
        // The first case asks for over 4 billion bytes, while the two runs of 63 in the data give
        // 126. In the second, 64 pixels of 1 bit need 8 bytes but the line has 2; it uses 1 bit
        // because an 8-bit short line without a palette is decoded.
        uint8_t Bits = 8;
    } cases[] = {{"65535 x 65536 in a tiny file", 65535, 65536, 65535},
                 // (an 8-bit line cut before its palette is a file that ends early)
                 {"plane line shorter than a row", 64, 1, 2, 1},
                 {"empty window", 0, 5, -1}};
    for (const TCase& c : cases) {
        TPcxRecipe r;
        r.Bits = c.Bits;
        r.Width = c.Width;
        r.Height = c.Height;
        r.BytesPerLine = c.BytesPerLine;
        r.Data = {0xFF, 0x00, 0xFF, 0x00};
        auto d = DecodePcx(BuildPcx(r));
        EXPECT_TRUE(d->Aborted) << c.Name;
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull) << c.Name;
    }
}

TEST(Pcx, ProgressPerRowAndAbortBetweenRows) {
    TPcxRecipe r;
    r.Height = 4;
    r.Data = std::vector<uint8_t>(16, 1);
    auto d = DecodePcx(BuildPcx(r));
    // Progress is the row number times 100 over the height, reported from row 0, so four rows end
    // at 75 and not at 100.
    EXPECT_EQ(d->Progress, (std::vector<int>{0, 25, 50, 75}));

    bool aborting = false;
    TIEBitmap bitmap;
    TIOParamsVals params;
    TProgressRec progress;
    progress.AbortFlag = &aborting;
    int calls = 0;
    // The flag is raised inside the second call, and the reader has to look at it before the next
    // row: a count of 2 means no third row was reported.
    progress.ProgressEvent = [&](void*, int) {
        if (++calls == 2) aborting = true;
    };
    const std::vector<uint8_t> bytes = BuildPcx(r);
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    ReadPcxStream(stream, bitmap, params, stream.GetSize(), progress, false);
    EXPECT_EQ(calls, 2);
}

TEST(Pcx, ReadPcxOpensTheNamedFile) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    TProgressRec progress;
    // A file that cannot be opened throws, unlike bad content, which ends the load through the
    // abort flag.
    EXPECT_THROW(ReadPcx("/nonexistent/file.pcx", bitmap, params, progress), EFOpenError);
}

} // namespace
