// The PNG reader: every colour type and depth of PngSuite, the mask from alpha and tRNS, the
// background, interlaced passes, resolution, truncation and failures of the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <zlib.h>

#include "formats/png/pngfilt.h"
#include "imageio/imageio.h"
#include "maskview.h"
#include "pngtestutil.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// PngSuite lies in the sample corpus and may be absent. Tests that read from here check each file
// with exists() first and pass it over or skip, while the other tests write their own PNG in
// memory.
const std::filesystem::path kSuite = std::filesystem::path(CORVANE_CORPUS_DIR) / "png" / "pngsuite";

// A file that can't be opened yields an empty vector and no error, so callers test for existence
// beforehand.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds the inputs and results of a read. Read clears only Aborted and Reports; Bitmap, Params and
// Mask carry over to the next call, which lets a test preset a Params field and see whether the
// reader overwrites it.
struct TPngRun {
    TIEBitmap Bitmap;
    TIOParamsVals Params;
    std::unique_ptr<TIEMask> Mask;
    bool Aborted = false;
    std::vector<int> Reports;
    // Counted from 1, so 3 aborts during the third report. The list's size is at least 1 when
    // compared, so -1 matches no report and the read runs through.
    int AbortAtReport = -1;

    // The stream only borrows the bytes, so the vector has to live until the call returns. A
    // temporary passed straight from WritePng or ReadFile does, since it lasts to the end of the
    // full expression.
    void Read(const std::vector<uint8_t>& file, bool preview = false, bool noMask = false) {
        TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
        Read(s, preview, noMask);
    }
    void Read(TStream& s, bool preview = false, bool noMask = false) {
        Aborted = false;
        Reports.clear();
        TProgressRec progress;
        // Reader and event share this one flag: the reader sets it on a damaged file, the event
        // below sets it to request a stop. A test that sees Aborted must know from its own set-up
        // which of the two happened.
        progress.AbortFlag = &Aborted;
        progress.ProgressEvent = [this](void*, int per) {
            Reports.push_back(per);
            // The report is stored before the comparison, so the one that triggers the abort is
            // itself counted in Reports.
            if (int(Reports.size()) == AbortAtReport) Aborted = true;
        };
        ReadPNGStream(s, Bitmap, Params, progress, preview, Mask, noMask);
    }
    // Needs a non-null Mask. A mask without pixels, which the reader leaves for an opaque picture,
    // gives true because the loops run zero times.
    bool MaskAllOpaque() const {
        for (int y = 0; y < Mask->GetHeight(); ++y)
            for (int x = 0; x < Mask->GetWidth(); ++x)
                if (Mask->GetPixel(x, y) != 255) return false;
        return true;
    }
};

// File is the part of the sample's name after the four-letter prefix. Bits and Samples describe
// the data as stored in the file, whereas Format is what the bitmap ends up with, so 2-bit gray
// expects Bits 2 together with ie24RGB.
struct TSuiteCase {
    const char* File;
    TIEPixelFormat Format;
    int Bits, Samples, Palette;
    bool Alpha;
};

class PngSuite : public ::testing::TestWithParam<TSuiteCase> {};

TEST_P(PngSuite, ColourTypeAndDepth) {
    const TSuiteCase c = GetParam();
    // The two prefixes name the same picture stored plain (basn) and interlaced (basi), and both
    // must give the same results.
    for (const char* prefix : {"basn", "basi"}) {
        const auto path = kSuite / (std::string(prefix) + c.File + ".png");
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(path.filename().string());
        TPngRun r;
        r.Read(ReadFile(path));
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Bitmap.GetPixelFormat(), c.Format);
        EXPECT_EQ(r.Bitmap.GetWidth(), 32);
        EXPECT_EQ(r.Params.Width, 32);
        EXPECT_EQ(r.Params.BitsPerSample, c.Bits);
        EXPECT_EQ(r.Params.SamplesPerPixel, c.Samples);
        EXPECT_EQ(r.Params.ColorMapCount, c.Palette);
        // The fourth letter of the prefix is the only difference, 'n' or 'i', so it doubles as the
        // expected interlace flag.
        EXPECT_EQ(r.Params.PNG_Interlaced, prefix[3] == 'i');
        ASSERT_TRUE(r.Mask);
        EXPECT_EQ(r.MaskAllOpaque(), !c.Alpha);
    }
}

// Palette is the number of entries the file really holds and not two to the power of the depth:
// 3p04 expects 15, not 16. Of these cases only 1-bit gray stays ie1g; 3p01 is 1-bit too but
// becomes ie24RGB, as its palette is not a black and white pair.
INSTANTIATE_TEST_SUITE_P(
    Png, PngSuite,
    ::testing::Values(TSuiteCase{"0g01", ie1g, 1, 1, 0, false}, TSuiteCase{"0g02", ie24RGB, 2, 1, 0, false},
                      TSuiteCase{"0g04", ie24RGB, 4, 1, 0, false}, TSuiteCase{"0g08", ie24RGB, 8, 1, 0, false},
                      TSuiteCase{"0g16", ie24RGB, 16, 1, 0, false}, TSuiteCase{"2c08", ie24RGB, 8, 3, 0, false},
                      TSuiteCase{"2c16", ie24RGB, 16, 3, 0, false}, TSuiteCase{"3p01", ie24RGB, 1, 1, 2, false},
                      TSuiteCase{"3p02", ie24RGB, 2, 1, 4, false}, TSuiteCase{"3p04", ie24RGB, 4, 1, 15, false},
                      TSuiteCase{"3p08", ie24RGB, 8, 1, 256, false}, TSuiteCase{"4a08", ie24RGB, 8, 2, 0, true},
                      TSuiteCase{"4a16", ie24RGB, 16, 2, 0, true}, TSuiteCase{"6a08", ie24RGB, 8, 4, 0, true},
                      TSuiteCase{"6a16", ie24RGB, 16, 4, 0, true}));

TEST(Png, PaletteAlphaGoesToTheMask) {
    for (int depth : {2, 4, 8}) {
        SCOPED_TRACE(depth);
        TPngRecipe rc;
        rc.Width = 5;
        rc.Height = 2;
        rc.Depth = depth;
        rc.ColorType = PNG_COLOR_TYPE_PALETTE;
        rc.Palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
        rc.PaletteAlpha = {0, 128}; // entries 2 and 3 are opaque
        const uint8_t idx[10] = {0, 1, 2, 3, 0, 3, 2, 1, 0, 1};
        // Rows are padded to whole bytes. Five pixels take 2 bytes at depth 2 (four per byte), 3
        // bytes at depth 4 and 5 bytes at depth 8.
        const int perByte = 8 / depth, rowBytes = (5 + perByte - 1) / perByte;
        rc.Samples.assign(size_t(rowBytes) * 2, 0);
        for (int i = 0; i < 10; ++i) {
            const int x = i % 5, y = i / 5;
            // PNG puts the leftmost pixel in the highest bits. At depth 2, pixel x = 1 is shifted
            // by 8 - 2 * 2 = 4, so index 1 becomes 0x10; at depth 8 the shift is 0. The OR relies
            // on the buffer having been zeroed.
            rc.Samples[size_t(y * rowBytes + x / perByte)] |= uint8_t(idx[i] << (8 - depth * (x % perByte + 1)));
        }
        TPngRun r;
        r.Read(WritePng(rc));
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(r.Params.SamplesPerPixel, 1);
        // The count follows the four entries written, even at depth 8 where an index could reach
        // 255.
        ASSERT_EQ(r.Params.ColorMapCount, 4);
        EXPECT_EQ(r.Params.ColorMap[1], CreateRGB(40, 50, 60));
        // The alpha list in the file is shorter than the palette, and the entries it doesn't cover
        // count as 255.
        const uint8_t alpha[4] = {0, 128, 255, 255};
        for (int i = 0; i < 10; ++i) {
            const int x = i % 5, y = i / 5;
            EXPECT_EQ(r.Mask->GetPixel(x, y), alpha[idx[i]]) << x << "," << y;
            const png_color& p = rc.Palette[idx[i]];
            EXPECT_EQ(r.Bitmap.GetPixels_ie24RGB(x, y), CreateRGB(p.red, p.green, p.blue));
        }
    }
}

TEST(Png, GrayWithAlpha) {
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        TPngRecipe rc;
        rc.Width = 3;
        rc.Height = 2;
        rc.Depth = depth;
        rc.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        const uint8_t gray[6] = {0, 50, 100, 150, 200, 255}, alpha[6] = {255, 0, 7, 128, 254, 1};
        for (int i = 0; i < 6; ++i)
            for (uint8_t v : {gray[i], alpha[i]}) {
                rc.Samples.push_back(v);
                // The low byte is the complement of the high one, so a wrong byte choice or
                // rounding shows up: gray 0 is stored as 0x00FF, which would round to 1 but must
                // read as 0.
                if (depth == 16) rc.Samples.push_back(uint8_t(255 - v)); // low byte: dropped
            }
        TPngRun r;
        r.Read(WritePng(rc));
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Params.SamplesPerPixel, 2);
        EXPECT_EQ(r.Params.BitsPerSample, depth);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie24RGB);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r.Bitmap.GetPixels_ie24RGB(i % 3, i / 3), CreateRGB(gray[i], gray[i], gray[i]));
            EXPECT_EQ(r.Mask->GetPixel(i % 3, i / 3), alpha[i]);
        }
    }
}

// Background is given at the file's own depth, or as a palette index, while Expected is the 8-bit
// colour the record should hold.
struct TBackgroundCase {
    int ColorType, Depth;
    png_color_16 Background;
    TRGB Expected;
};

class PngBackground : public ::testing::TestWithParam<TBackgroundCase> {};

TEST_P(PngBackground, ReducedToEightBits) {
    const TBackgroundCase c = GetParam();
    TPngRecipe rc;
    rc.Width = 2;
    rc.Height = 1;
    rc.Depth = c.Depth;
    rc.ColorType = c.ColorType;
    if (c.ColorType == PNG_COLOR_TYPE_PALETTE) rc.Palette = {{1, 2, 3}, {200, 100, 50}};
    // Bytes of the single row of two pixels, rounded up: 16-bit RGB needs 2 * 3 * 16 = 96 bits, or
    // 12 bytes, and 1-bit gray needs 2 bits, or 1 byte.
    rc.Samples.assign((size_t(2) * PngChannels(c.ColorType) * c.Depth + 7) / 8, 0);
    rc.Background = c.Background;
    const auto file = WritePng(rc);

    TPngRun r;
    // With preview set only the parameters are filled in, which is why the bitmap must still be
    // ienull and the mask null below.
    r.Read(file, true, true);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.PNG_Background, c.Expected);
    EXPECT_EQ(r.Bitmap.GetPixelFormat(), ienull);
    EXPECT_FALSE(r.Mask);

    // The load keeps the record's background.
    TPngRun load;
    // A colour that is no case's expected value, so a load that wrote the file's background into
    // the record would be noticed.
    load.Params.PNG_Background = CreateRGB(9, 9, 9);
    load.Read(file);
    EXPECT_EQ(load.Params.PNG_Background, CreateRGB(9, 9, 9));
}

// Fields are set by name because the parameters don't follow the order of libpng's struct, which
// starts with index.
png_color_16 Bk(png_uint_16 r, png_uint_16 g, png_uint_16 b, png_uint_16 gray = 0, png_byte index = 0) {
    png_color_16 c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.gray = gray;
    c.index = index;
    return c;
}

// 16-bit values keep their high byte: 32768 is 0x8000 and gives 128. Shallower gray is stretched
// to the full range: 5 of 15 at 4 bits gives 5 * 17 = 85, and 1 at one bit gives 255. For a
// palette file the index picks the entry, here the second.
INSTANTIATE_TEST_SUITE_P(
    Png, PngBackground,
    ::testing::Values(TBackgroundCase{PNG_COLOR_TYPE_RGB, 16, Bk(65535, 32768, 0), CreateRGB(255, 128, 0)},
                      TBackgroundCase{PNG_COLOR_TYPE_RGB, 8, Bk(10, 20, 30), CreateRGB(10, 20, 30)},
                      TBackgroundCase{PNG_COLOR_TYPE_PALETTE, 8, Bk(0, 0, 0, 0, 1), CreateRGB(200, 100, 50)},
                      TBackgroundCase{PNG_COLOR_TYPE_GRAY, 4, Bk(0, 0, 0, 5), CreateRGB(85, 85, 85)},
                      TBackgroundCase{PNG_COLOR_TYPE_GRAY, 1, Bk(0, 0, 0, 1), CreateRGB(255, 255, 255)},
                      TBackgroundCase{PNG_COLOR_TYPE_GRAY, 16, Bk(0, 0, 0, 0x80FF), CreateRGB(128, 128, 128)}));

TEST(Png, NoMaskComposesOverTheBackground) {
    TPngRecipe rc;
    rc.Width = 2;
    rc.Height = 1;
    rc.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // Same colour twice, first with alpha 255 and then with 0, so the first pixel must stay as it
    // is and the second must turn wholly into the background.
    rc.Samples = {10, 20, 30, 255, 10, 20, 30, 0};
    rc.Background = Bk(200, 150, 100);
    TPngRun r;
    r.Read(WritePng(rc), false, true);
    ASSERT_FALSE(r.Aborted);
    EXPECT_FALSE(r.Mask);
    EXPECT_EQ(r.Bitmap.GetPixels_ie24RGB(0, 0), CreateRGB(10, 20, 30));
    EXPECT_EQ(r.Bitmap.GetPixels_ie24RGB(1, 0), CreateRGB(200, 150, 100));

    // Without bKGD the record's colour is the background.
    rc.Background.reset();
    TPngRun r2;
    r2.Params.PNG_Background = CreateRGB(1, 2, 3);
    r2.Read(WritePng(rc), false, true);
    ASSERT_FALSE(r2.Aborted);
    EXPECT_EQ(r2.Bitmap.GetPixels_ie24RGB(1, 0), CreateRGB(1, 2, 3));
    EXPECT_EQ(r2.Params.PNG_Background, CreateRGB(1, 2, 3));
}

TEST(Png, InterlacedEqualsItsTwinAndProgressReachesHundred) {
    const auto a = kSuite / "basn6a08.png", b = kSuite / "basi6a08.png";
    if (!std::filesystem::exists(a) || !std::filesystem::exists(b)) GTEST_SKIP();
    TPngRun plain, inter;
    plain.Read(ReadFile(a));
    inter.Read(ReadFile(b));
    ASSERT_FALSE(plain.Aborted);
    ASSERT_FALSE(inter.Aborted);
    EXPECT_EQ(IEBitmapDigest(inter.Bitmap), IEBitmapDigest(plain.Bitmap));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(inter.Mask->GetPixel(x, y), plain.Mask->GetPixel(x, y)) << x << "," << y;
    // Every one of the seven passes reports all 32 image rows, 224 in total, including rows to
    // which a pass adds no pixel. The plain file reports each row once.
    EXPECT_EQ(inter.Reports.size(), size_t(7 * 32));
    EXPECT_EQ(inter.Reports.back(), 100);
    EXPECT_EQ(plain.Reports.size(), size_t(32));
    EXPECT_EQ(plain.Reports.back(), 100);

    // Odd sizes, three and four channels, written here.
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        // At 13 by 11 neither side is a multiple of 8, so the interlace pattern is cut off at the
        // right and bottom edges, which the 32 by 32 samples can't exercise.
        TPngRecipe rc;
        rc.Width = 13;
        rc.Height = 11;
        rc.ColorType = type;
        for (int i = 0; i < 13 * 11 * PngChannels(type); ++i) rc.Samples.push_back(uint8_t(i * 7 + i / 13));
        TPngRun p, q;
        p.Read(WritePng(rc));
        // Only the flag changes between the two writes; the samples stay in normal row order, so
        // both files describe the same picture.
        rc.Interlaced = true;
        q.Read(WritePng(rc));
        ASSERT_FALSE(q.Aborted);
        EXPECT_EQ(IEBitmapDigest(q.Bitmap), IEBitmapDigest(p.Bitmap));
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x) EXPECT_EQ(q.Mask->GetPixel(x, y), p.Mask->GetPixel(x, y));
    }
}

TEST(Png, AbortInAPassKeepsWhatTheRowsReached) {
    TPngRecipe rc;
    rc.Width = 13;
    rc.Height = 11;
    rc.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rc.Interlaced = true;
    // Alpha runs from 100 to 242 and so is never 255. A mask value of 255 further down therefore
    // proves that the row was not reached.
    for (int i = 0; i < 13 * 11; ++i)
        rc.Samples.insert(rc.Samples.end(), {uint8_t(i), uint8_t(2 * i), 7, uint8_t(100 + i)});
    TPngRun r;
    r.AbortAtReport = 5; // the first pass has read rows 0 to 4
    r.Read(WritePng(rc));
    ASSERT_TRUE(r.Aborted);
    EXPECT_EQ(r.Mask->GetPixel(0, 0), 100);
    EXPECT_EQ(r.Bitmap.GetPixels_ie24RGB(0, 0), CreateRGB(0, 0, 7));
    // The first pass carries every eighth pixel of every eighth row, so in row 0 it brings x = 0
    // and x = 8, the latter with alpha 100 + 8.
    EXPECT_EQ(r.Mask->GetPixel(8, 0), 108);
    // Rows the aborted pass did not get to keep their starting state, opaque in the mask and black
    // in the bitmap. Row 8 would have received pixels in this same pass had it gone on.
    for (int y = 5; y < 11; ++y) {
        EXPECT_EQ(r.Mask->GetPixel(0, y), 255) << y;
        EXPECT_EQ(r.Bitmap.GetPixels_ie24RGB(0, y), CreateRGB(0, 0, 0)) << y;
    }
}

TEST(Png, ResolutionFromPhys) {
    TPngRecipe rc;
    rc.Samples.assign(4 * 3 * 3, 0);
    // Pixels per metre: 3780 * 0.0254 = 96.01, which gives 96 dpi.
    rc.Ppm = 3780;
    TPngRun r;
    r.Read(WritePng(rc), true, true);
    EXPECT_EQ(r.Params.DpiX, 96);
    EXPECT_EQ(r.Params.DpiY, 96);
    rc.PhysUnit = PNG_RESOLUTION_UNKNOWN;
    r.Read(WritePng(rc), true, true);
    EXPECT_EQ(r.Params.DpiX, gSystemDPIX);
    rc.Ppm.reset();
    // The run is reused and its Params carry over, so a value of 1 is planted to show that a file
    // without pHYs makes the reader write the system's resolution.
    r.Params.DpiX = 1;
    r.Read(WritePng(rc), true, true);
    EXPECT_EQ(r.Params.DpiX, gSystemDPIX);
}

TEST(Png, TruncatedOrDamagedFilesAbort) {
    TPngRecipe rc;
    rc.Width = 40;
    rc.Height = 30;
    for (int i = 0; i < 40 * 30 * 3; ++i) rc.Samples.push_back(uint8_t(i * 13 ^ i >> 3));
    const auto file = WritePng(rc);
    // The cuts fall in different places: an empty file, inside the 8-byte signature, inside IHDR,
    // in the chunk after it (IHDR ends at 33), and mid-file. The last two leave IEND out or
    // incomplete: it takes 12 bytes, so size - 13 also takes one byte from the chunk before it,
    // and size - 1 cuts its CRC. Even a missing tail has to abort.
    for (size_t cut :
         {size_t(0), size_t(5), size_t(20), size_t(40), file.size() / 2, file.size() - 13, file.size() - 1}) {
        SCOPED_TRACE(cut);
        TPngRun r;
        r.Read(std::vector<uint8_t>(file.begin(), file.begin() + long(cut)));
        EXPECT_TRUE(r.Aborted);
    }
    auto bad = file;
    // Byte 20 is the top byte of the height, which occupies bytes 20 to 23.
    bad[20] ^= 0x40; // inside IHDR: its CRC fails
    TPngRun r;
    r.Read(bad);
    EXPECT_TRUE(r.Aborted);
}

TEST(Png, HugeHeaderInASmallFileAbortsWithoutAllocating) {
    TPngRecipe rc;
    rc.Samples.assign(4 * 3 * 3, 5);
    auto file = WritePng(rc);
    // IHDR: width and height at 16..23, its CRC over type and data at 29..32.
    for (int i = 0; i < 2; ++i) {
        const uint32_t v = 1000000;
        // Big-endian, as PNG stores its numbers: 1000000 is 0x000F4240 and is written as 00 0F 42
        // 40.
        for (int b = 0; b < 4; ++b) file[size_t(16 + 4 * i + b)] = uint8_t(v >> (24 - 8 * b));
    }
    // Covers 4 bytes of type and 13 of data. It has to be recomputed, or the read would abort on
    // the checksum and the size itself would go untested.
    const uint32_t crc = uint32_t(crc32(0, file.data() + 12, 17));
    for (int b = 0; b < 4; ++b) file[size_t(29 + b)] = uint8_t(crc >> (24 - 8 * b));
    for (bool noMask : {false, true}) {
        TPngRun r;
        ASSERT_NO_THROW(r.Read(file, false, noMask));
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(r.Bitmap.GetPixelFormat(), ienull);
    }
    // Parameters only still reports the header.
    TPngRun p;
    // The same header is readable when no pixels are wanted, which shows that the aborts above
    // come from the size and not from a malformed header.
    p.Read(file, true, true);
    EXPECT_EQ(p.Params.Width, 1000000);
}

TEST(Png, AbortFromTheProgressEventStopsTheRows) {
    TPngRecipe rc;
    rc.Width = 8;
    rc.Height = 10;
    rc.Samples.assign(8 * 10 * 3, 77);
    TPngRun r;
    r.AbortAtReport = 3;
    r.Read(WritePng(rc));
    EXPECT_TRUE(r.Aborted);
    // Ten rows would give ten reports; exactly three means that no row was reported after the flag
    // was set.
    EXPECT_EQ(r.Reports.size(), size_t(3));
}

// A stream whose reads fail as a file on a vanished device would.
class TFailingStream : public TStream {
public:
    // failAt is a position from the start of the data. Reads that end at or before it succeed, and
    // the first one reaching beyond it throws.
    TFailingStream(std::vector<uint8_t> data, int64_t failAt) : fData(std::move(data)), fFailAt(failAt) {}
    int64_t Read(void* buffer, int64_t count) override {
        // Tested against the requested count before anything is copied, so a failing read delivers
        // no bytes and leaves the position where it was.
        if (fPos + count > fFailAt) throw EStreamError("device gone");
        // At the end of the data the read is merely short, as with a truncated file; only failAt
        // raises an exception.
        const int64_t n = std::min<int64_t>(count, int64_t(fData.size()) - fPos);
        std::memcpy(buffer, fData.data() + fPos, size_t(n));
        fPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        fPos = origin == TSeekOrigin::soBeginning ? offset
            : origin == TSeekOrigin::soCurrent    ? fPos + offset
                                                  : int64_t(fData.size()) + offset;
        return fPos;
    }

private:
    std::vector<uint8_t> fData;
    int64_t fFailAt;
    int64_t fPos = 0;
};

TEST(Png, StreamFailureInsideLibpngIsRaisedAfterCleanUp) {
    TPngRecipe rc;
    rc.Samples.assign(4 * 3 * 3, 1);
    const auto file = WritePng(rc);
    // Failure points in the signature, just after IHDR and shortly before the end. Unlike a
    // truncated file, which only sets the abort flag, a throwing stream must reach the caller as
    // EStreamError.
    for (int64_t at : {int64_t(4), int64_t(40), int64_t(file.size()) - 20}) {
        TFailingStream s(file, at);
        TPngRun r;
        EXPECT_THROW(r.Read(s), EStreamError) << at;
    }
}

TEST(Png, SignatureTestKeepsThePosition) {
    TPngRecipe rc;
    rc.Samples.assign(4 * 3 * 3, 1);
    auto file = WritePng(rc);
    // Two foreign bytes put the signature at offset 2, so the test must look at the current
    // position and not at the start of the stream.
    file.insert(file.begin(), {1, 2});
    TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
    EXPECT_FALSE(IsPNGStream(s));
    s.SetPosition(2);
    EXPECT_TRUE(IsPNGStream(s));
    EXPECT_EQ(s.GetPosition(), 2);
    // Seven bytes are one short of the signature, so even a correct beginning is refused.
    TBorrowedMemoryStream shortStream(file.data() + 2, 7);
    EXPECT_FALSE(IsPNGStream(shortStream));
}

// An opaque picture costs no mask: the reader leaves the mask without pixels, and neither the
// image nor a view gets an alpha channel; the pixels are those of the rows.
TEST(Png, OpaquePictureHasNoMaskPlane) {
    for (const int colorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE})
        for (const int depth : {1, 8}) {
            // PNG allows 1-bit samples for gray and palette images, but RGB starts at 8 bits.
            if (colorType == PNG_COLOR_TYPE_RGB && depth == 1) continue;
            SCOPED_TRACE(std::to_string(colorType) + ", " + std::to_string(depth) + " bits");
            TPngRecipe rc;
            rc.Width = 9;
            rc.Height = 3;
            rc.Depth = depth;
            rc.ColorType = colorType;
            if (colorType == PNG_COLOR_TYPE_PALETTE) rc.Palette = {{0, 0, 0}, {255, 255, 255}};
            // Nine pixels need 2 bytes at one bit each, 27 as RGB and 9 as 8-bit gray or palette.
            const int rowBytes = depth == 1 ? 2 : 9 * (colorType == PNG_COLOR_TYPE_RGB ? 3 : 1);
            // At 8 bits the values alternate between 0 and 1, which keeps them valid as indices
            // into the two-entry palette.
            for (int i = 0; i < rowBytes * 3; ++i) rc.Samples.push_back(uint8_t(depth == 1 ? 0xA5 : i % 2));
            const auto file = WritePng(rc);
            TPngRun r;
            r.Read(file);
            ASSERT_FALSE(r.Aborted);
            // The mask object exists but has no width, unlike a read with noMask, which leaves the
            // pointer null.
            ASSERT_TRUE(r.Mask);
            EXPECT_EQ(r.Mask->GetWidth(), 0);
            TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
            TImageIO io;
            io.LoadFromStreamPNG(s);
            ASSERT_FALSE(io.GetAborting());
            EXPECT_FALSE(io.GetIEBitmap()->GetHasAlphaChannel());
            TMaskRecordingView view;
            TImageIO shown(&view);
            TBorrowedMemoryStream again(file.data(), int64_t(file.size()));
            shown.LoadFromStreamPNG(again);
            EXPECT_FALSE(view.Mask);
        }
}

TEST(Png, LoadThroughTheComponentGivesTheAlpha) {
    TPngRecipe rc;
    rc.Width = 2;
    rc.Height = 1;
    rc.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rc.Samples = {10, 20, 30, 255, 40, 50, 60, 3};
    const auto file = WritePng(rc);
    TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
    TImageIO io;
    io.LoadFromStreamPNG(s);
    ASSERT_FALSE(io.GetAborting());
    TIEBitmap& b = *io.GetIEBitmap();
    ASSERT_TRUE(b.GetHasAlphaChannel());
    EXPECT_EQ(b.GetAlpha(0, 0), 255);
    EXPECT_EQ(b.GetAlpha(1, 0), 3);
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), CreateRGB(40, 50, 60));

    // With a preview the mask goes to it.
    TMaskRecordingView view;
    TImageIO shown(&view);
    // A second stream over the same bytes, because the first load has already moved the position
    // of s.
    TBorrowedMemoryStream again(file.data(), int64_t(file.size()));
    shown.LoadFromStreamPNG(again);
    ASSERT_TRUE(view.Mask);
    EXPECT_EQ(view.Mask->GetPixel(1, 0), 3);
    EXPECT_EQ(view.Mask->GetPixel(0, 0), 255);
}

// A 1-bit palette file shows its two colours: (black, white) as the image's own bits, (white,
// black) inverted, any other pair in true colour; the record keeps the palette either way.
TEST(Png, OneBitPaletteShowsItsColours) {
    const TRGB red = CreateRGB(255, 0, 0), blue = CreateRGB(0, 0, 255), black{}, white = CreateRGB(255, 255, 255);
    struct TCase {
        const char* Name;
        TRGB C0, C1;
        TIEPixelFormat Format;
    } cases[] = {
        {"black, white", black, white, ie1g}, {"white, black", white, black, ie1g}, {"red, blue", red, blue, ie24RGB}};
    // The first ten bits of each row written below: 0xA5 is 10100101, and the top two bits of 0x40
    // are 01. The remaining six bits are padding.
    const bool bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (const TCase& c : cases)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (interlaced ? ", interlaced" : ""));
            TPngRecipe rc;
            rc.Width = 10;
            rc.Height = 2;
            rc.Depth = 1;
            rc.ColorType = PNG_COLOR_TYPE_PALETTE;
            rc.Interlaced = interlaced;
            rc.Palette = {{c.C0.r, c.C0.g, c.C0.b}, {c.C1.r, c.C1.g, c.C1.b}};
            rc.Samples = {0xA5, 0x40, 0xA5, 0x40};
            TPngRun r;
            r.Read(WritePng(rc));
            ASSERT_FALSE(r.Aborted);
            ASSERT_EQ(r.Bitmap.GetPixelFormat(), c.Format);
            EXPECT_EQ(r.Params.BitsPerSample, 1);
            ASSERT_EQ(r.Params.ColorMapCount, 2);
            // The palette is expected in file order even for (white, black), where the bitmap's
            // bits are the inverse of the stored ones.
            EXPECT_EQ(r.Params.ColorMap[0], c.C0);
            EXPECT_EQ(r.Params.ColorMap[1], c.C1);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 10; ++x) {
                    // A set bit in ie1g means white. For (white, black) the stored bit 1 of pixel
                    // 0 selects black, so the bitmap's bit must be 0 there.
                    const TRGB want = bits[x] ? c.C1 : c.C0;
                    if (c.Format == ie1g)
                        EXPECT_EQ(r.Bitmap.GetPixels_ie1g(x, y), want == white) << x;
                    else
                        EXPECT_EQ(r.Bitmap.GetPixels_ie24RGB(x, y), want) << x;
                }
        }
}

} // namespace
