// The TIFF reader: directory chain, tag values, record fields, decoders and pixel layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "formats/tiff/tifccitt.h"
#include "formats/tiff/tiffenv.h"
#include "formats/tiff/tiffstrips.h"
#include "image/ieproc.h"
#include "inforows/inforows.h"
#include "tests/unit/jpegtestutil.h"
#include "tests/unit/tifftestutil.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::tifftest;

namespace {

// The tests run with the library's codecs installed (tests/unit/main.cpp); a test that takes
// the LZW decoder away puts it back.
class TIFFTest : public ::testing::Test {
protected:
    // gtest calls this even when an ASSERT has ended the test body early, so a cleared decoder
    // pointer cannot leak into the tests that run later in the same process.
    void TearDown() override { DefTIFF_LZWDECOMPFUNC = fSaved; }

private:
    // Taken while the fixture is constructed. gtest builds a new fixture for each test, so the
    // pointer is read before the body can change it.
    TTIFFLZWDecompFunc fSaved = DefTIFF_LZWDECOMPFUNC;
};

// A name that cannot be opened gives an empty vector and no failure here, so the callers check the
// outcome of the load.
std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_DATA) + "/tiff/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each byte is its index times 7, modulo 256: index 36 gives 252 and index 37 gives 3. As 7 is
// odd, 256 neighbouring bytes all differ, and a row decoded at the wrong place shows.
std::vector<uint8_t> Gray8(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v(size_t(w) * h);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7);
    return v;
}

// Brings bilevel and 24-bit bitmaps to one colour type, so a test can compare pixels without
// regard to the format the reader chose. A set bit counts as white.
TRGB Pixel(TIEBitmap& b, int x, int y) {
    if (b.GetPixelFormat() == ie1g) return b.GetPixels_ie1g(x, y) ? TRGB{255, 255, 255} : TRGB{};
    return b.GetPixels_ie24RGB(x, y);
}

// ---- directory chain and values

TEST_F(TIFFTest, TwoPagesIndexOneLoadsTheSecondAndIndexFiveOnlyCounts) {
    TTiffWriter w;
    // The numbers after the writer are width, height, bits per sample, samples per pixel,
    // photometric code and compression code. The strip's bytes follow, then any extra tags.
    w.AddPage(StripPage(w, 2, 2, 8, 1, 1, 1, {1, 2, 3, 4}));
    w.AddPage(StripPage(w, 3, 1, 8, 1, 1, 1, {9, 9, 9}));
    const auto file = w.Build();
    auto second = LoadTiff(file, 1);
    EXPECT_FALSE(second->Aborted);
    // The count covers the whole chain, not just the directories up to the page that was asked
    // for.
    EXPECT_EQ(second->Pages, 2);
    EXPECT_EQ(second->Params.TIFF_ImageCount, 2);
    EXPECT_EQ(second->Params.Width, 3);
    EXPECT_EQ(second->Bitmap.GetWidth(), 3);
    EXPECT_EQ(Pixel(second->Bitmap, 2, 0), (TRGB{9, 9, 9}));

    // An index past the last page is not an error: the chain is counted to its end, while the
    // bitmap and the record's sizes stay at zero.
    auto missing = LoadTiff(file, 5);
    EXPECT_FALSE(missing->Aborted);
    EXPECT_EQ(missing->Pages, 2);
    EXPECT_EQ(missing->Bitmap.GetWidth(), 0);
    EXPECT_EQ(missing->Params.Width, 0);
}

TEST_F(TIFFTest, ChainsThatComeBackEnd) {
    struct TCase {
        const char* Name;
        // One entry per page: the index of the directory its link goes to, or -1 for the ordinary
        // link to the following page or the end. With {-1, 0, -1} the second page leads back to
        // the first, so the third is unreachable and the count is 2.
        std::vector<int> Next;
        int Pages;
    };
    const TCase cases[] = {
        {"self-pointing directory", {0}, 1},
        {"three directories in a ring", {-1, -1, 0}, 3},
        {"second points back to the first", {-1, 0, -1}, 2},
    };
    for (const TCase& c : cases) {
        TTiffWriter w;
        for (size_t i = 0; i < c.Next.size(); ++i) w.AddPage(StripPage(w, 1, 1, 8, 1, 1, 1, {7}));
        // Index 7 lies past every page here, so the reader has to follow the links until it meets
        // a directory it has already counted. Stopping only at the wanted index would give a
        // larger count.
        auto r = LoadTiff(w.Build(c.Next), 7);
        EXPECT_EQ(r->Pages, c.Pages) << c.Name;
        EXPECT_FALSE(r->Aborted) << c.Name;
    }
}

TEST_F(TIFFTest, BigEndianValuesReadInTheFilesOrder) {
    TTiffWriter w(false);
    auto tags = StripPage(w, 640, 1, 8, 1, 1, 1, std::vector<uint8_t>(640, 5),
                          {Ascii(269, std::string("AB\0", 3)), TTag{274, tByte, {3}, {}}});
    // The width goes in as a 16-bit value. Big-endian 640 is the bytes 02 80 at the start of the
    // four-byte value field; taken in the other order they would read as 32770.
    tags[0] = Short(256, {640});
    w.AddPage(tags);
    auto r = LoadTiff(w.Build(), 0, false, false, false);
    EXPECT_EQ(r->Params.Width, 640);
    // The tag is stored as a single BYTE here, so the reader must go by the type in the entry and
    // not assume a SHORT.
    EXPECT_EQ(r->Params.TIFF_Orientation, 3);
    EXPECT_EQ(r->Params.TIFF_DocumentName, std::string("AB\0", 3));
    EXPECT_EQ(Pixel(r->Bitmap, 639, 0), (TRGB{5, 5, 5}));
}

TEST_F(TIFFTest, ValueAccessOverADirectory) {
    TTiffWriter w(false);
    // The first two entries need 6 and 12 bytes, more than the four an entry holds, so their
    // values lie elsewhere in the file. The signed rational holds -3 as its 32-bit pattern over 2.
    w.AddPage({Short(258, {8, 8, 8}), Long(273, {10, 20, 30}), TTag{282, tSRational, {uint32_t(-3), 2}, {}},
               Ascii(305, "Hello world")});
    const auto file = w.Build();
    TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
    TTIFFEnv env;
    // The byte order has to be set before the directory is loaded and has to match the writer's;
    // every access below depends on it.
    env.Intel = false;
    env.Stream = &s;
    env.StreamSize = int64_t(file.size());
    // Bytes 4 to 7 of the header hold the first directory's offset, here with the highest byte
    // first. The lookups below need a loaded directory, hence the ASSERT.
    ASSERT_TRUE(TIFFLoadIFD(env, file[7] | (file[6] << 8) | (file[5] << 16) | (file[4] << 24)));
    // The result is the entry's position in the directory, counted from 0, and -1 stands for a tag
    // that is not there. Position 0 is therefore a valid hit.
    EXPECT_EQ(TIFFFindTAG(env, 273), 1);
    EXPECT_EQ(TIFFFindTAG(env, 999), -1);
    // The length is a number of values, not of bytes: three SHORTs give 3, though they take 6
    // bytes.
    EXPECT_EQ(TIFFGetDataLength(env, 258), 3u);
    EXPECT_EQ(TIFFReadIndexValN(env, 258, 2), 8u);
    // Index 3 is one past the last of three values and yields 0 instead of reading whatever
    // follows them.
    EXPECT_EQ(TIFFReadIndexValN(env, 258, 3), 0u);
    EXPECT_EQ(TIFFReadArrayIntegers(env, 273), (std::vector<uint64_t>{10, 20, 30}));
    // Read as unsigned, the numerator would be 4294967293; the tag's signed type is what makes the
    // result -1.5.
    EXPECT_DOUBLE_EQ(TIFFReadSingleRational(env, 282), -1.5);
    EXPECT_EQ(TIFFReadString(env, 305), "Hello world");
    // Longer values give their first four bytes.
    EXPECT_EQ(TIFFReadMiniString(env, 305), "Hell");
    EXPECT_EQ(TIFFReadSingleValDef(env, 999, 42), 42);
}

TEST_F(TIFFTest, ResolutionRules) {
    struct TCase {
        const char* Name;
        std::vector<TTag> Tags;
        int Dpi;
    };
    // The cases without a usable resolution fall back to this global, so it is pinned to 96 to
    // make them independent of the machine's screen.
    gSystemDPIX = 96;
    // Tag 296 gives the unit: 1 none, 2 inch, 3 centimetre. Centimetre values are multiplied by
    // 2.54: 118 gives 299.72 and so 300, and 28.346 gives 71.999 and so 72. In the last case
    // 4294967295 / 113653537 is about 37.79, which gives 96.
    const TCase cases[] = {
        {"300 per inch", {Rational(282, 300, 1), Short(296, {2})}, 300},
        // Per centimetre rounded to the nearest dpi (mended: truncated before, 299 and 71).
        {"118 per centimetre", {Rational(282, 118, 1), Short(296, {3})}, 300},
        {"28.346 per centimetre", {Rational(282, 28346, 1000), Short(296, {3})}, 72},
        {"none: the screen's", {}, 96},
        // No absolute unit: an aspect ratio, not a resolution.
        {"1 x 1 without a unit", {Rational(282, 1, 1), Short(296, {1})}, 96},
        {"72 without a unit", {Rational(282, 72, 1), Short(296, {1})}, 96},
        // RATIONAL is unsigned: 37.79 per centimetre as some writers store it.
        {"unsigned numerator", {Rational(282, 4294967295u, 113653537u), Short(296, {3})}, 96},
    };
    for (const TCase& c : cases) {
        TTiffWriter w;
        w.AddPage(StripPage(w, 1, 1, 8, 1, 1, 1, {0}, c.Tags));
        auto r = LoadTiff(w.Build());
        EXPECT_EQ(r->Params.DpiX, c.Dpi) << c.Name;
    }
}

TEST_F(TIFFTest, ForeignHeadersAbortAtOnce) {
    // BigTIFF knows only 8-byte offsets.
    std::vector<uint8_t> big = {'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    // The byte order mark is valid here and only the version number 43 is foreign. A page count of
    // 0 shows that no directory was followed.
    auto r = LoadTiff(big);
    EXPECT_TRUE(r->Aborted);
    EXPECT_EQ(r->Pages, 0);
    // The opposite case: the version is the usual 42, but the byte order mark is neither II nor
    // MM, so no number in the file can be read with certainty.
    auto foreign = LoadTiff({'X', 'X', 42, 0, 8, 0, 0, 0});
    EXPECT_TRUE(foreign->Aborted);
}

TEST_F(TIFFTest, StringRowsShowTheTextUpToItsZeroByte) {
    TTiffWriter w;
    // The length 9 is passed explicitly because a string built from the literal alone would stop
    // at its zero byte and lose the part this test is about.
    w.AddPage(StripPage(w, 1, 1, 8, 1, 1, 1, {0}, {Ascii(269, std::string("Scan\0junk", 9))}));
    auto r = LoadTiff(w.Build());
    // The record keeps all nine stored bytes, the zero included; the cut happens only when the row
    // for display is built.
    EXPECT_EQ(r->Params.TIFF_DocumentName.size(), 9u);
    r->Params.FileType = iefTIFF;
    // Without this flag the test would also pass if the row were missing altogether, since the
    // loop would then compare nothing.
    bool seen = false;
    for (const TInfoRow& row : BuildSpecialInfoRows(r->Params, "a.tif")) {
        if (row.Parameter != "TIFF_DocumentName") continue;
        EXPECT_EQ(row.Value, "Scan");
        seen = true;
    }
    EXPECT_TRUE(seen);
}

// ---- record fields

TEST_F(TIFFTest, OneBitRGBIsWhiteIsZero) {
    TTiffWriter w;
    // Photometric 2 means RGB, which one sample of one bit cannot hold, so the page is treated as
    // white-is-zero. In 0x0F the four leading zero bits become white and the four ones black.
    w.AddPage(StripPage(w, 8, 1, 1, 1, 2, 1, {0x0F}));
    auto r = LoadTiff(w.Build());
    EXPECT_EQ(r->Params.TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
    ASSERT_EQ(r->Bitmap.GetPixelFormat(), ie1g);
    EXPECT_TRUE(r->Bitmap.GetPixels_ie1g(0, 0)); // 0 is white
    EXPECT_FALSE(r->Bitmap.GetPixels_ie1g(7, 0));
}

TEST_F(TIFFTest, CompressionCodes) {
    struct TCase {
        uint32_t Compression;
        std::vector<TTag> Extra;
        TIOTIFFCompression Expected;
    };
    // For compression 3, tag 292 decides between one- and two-dimensional coding, and a missing
    // tag counts as one-dimensional. Code 8 has no value of its own in the record and is reported
    // as unknown, which says nothing about whether such a page decodes.
    const TCase cases[] = {
        {3, {Long(292, {1})}, ioTIFF_G3FAX2D},
        {3, {Long(292, {0})}, ioTIFF_G3FAX1D},
        {3, {}, ioTIFF_G3FAX1D},
        {2, {}, ioTIFF_CCITT1D},
        {4, {}, ioTIFF_G4FAX},
        {32773, {}, ioTIFF_PACKBITS},
        {8, {}, ioTIFF_UNKNOWN},
        {7, {}, ioTIFF_JPEG},
    };
    for (const TCase& c : cases) {
        TTiffWriter w;
        w.AddPage(StripPage(w, 8, 1, 1, 1, 0, c.Compression, {0}, c.Extra));
        auto r = LoadTiff(w.Build(), 0, true);
        // The single strip byte is not meaningful data for most of these codings, so only the
        // record is compared and the abort flag is left out.
        EXPECT_EQ(r->Params.TIFF_Compression, c.Expected) << c.Compression;
    }
}

TEST_F(TIFFTest, OrientationSixTurnsClockwise) {
    TTiffWriter w;
    // 3 x 2: top row 0 10 20, bottom row 30 40 50.
    w.AddPage(StripPage(w, 3, 2, 8, 1, 1, 1, {0, 10, 20, 30, 40, 50}, {Short(274, {6})}));
    const auto file = w.Build();
    // The result has 2 columns and 3 rows: 30 0, then 40 10, then 50 20. Width and height are
    // asserted first, because the pixel reads below rely on them.
    auto turned = LoadTiff(file);
    ASSERT_EQ(turned->Bitmap.GetWidth(), 2);
    ASSERT_EQ(turned->Bitmap.GetHeight(), 3);
    EXPECT_EQ(Pixel(turned->Bitmap, 0, 0).r, 30); // bottom-left comes to the top-left
    EXPECT_EQ(Pixel(turned->Bitmap, 1, 0).r, 0);
    // With the last argument false the orientation tag is not applied, and the picture keeps its
    // stored 3 x 2 shape.
    auto stored = LoadTiff(file, 0, false, false, false);
    EXPECT_EQ(stored->Bitmap.GetWidth(), 3);
    EXPECT_EQ(stored->Bitmap.GetHeight(), 2);
}

TEST_F(TIFFTest, OrientationFiveIsTheTranspose) {
    // Stored rows 0 10 20 / 30 40 50: the top row of the picture is the stored first column.
    TTiffWriter w;
    w.AddPage(StripPage(w, 3, 2, 8, 1, 1, 1, {0, 10, 20, 30, 40, 50}, {Short(274, {5})}));
    auto r = LoadTiff(w.Build());
    ASSERT_EQ(r->Bitmap.GetWidth(), 2);
    // The transposed rows are 0 30, 10 40 and 20 50. These two pixels tell the orientations apart:
    // under orientation 6, position (1, 0) would hold 0, and under orientation 7 it would hold 20.
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0).r, 30);
    EXPECT_EQ(Pixel(r->Bitmap, 0, 2).r, 20);
}

TEST_F(TIFFTest, LZWWithoutADecoderAbortsAfterTheParameters) {
    // Must come before the load, which finds the LZW decoder through this pointer. The strip
    // itself is valid, 5 x 4 pixels of 3 bytes, so the missing decoder is the only reason to
    // abort.
    DefTIFF_LZWDECOMPFUNC = nullptr;
    TTiffWriter w;
    w.AddPage(StripPage(w, 5, 4, 8, 3, 2, 5, LZWEncode(std::vector<uint8_t>(60, 1)), {Ascii(270, "desc")}));
    auto r = LoadTiff(w.Build(), 0, true);
    EXPECT_TRUE(r->Aborted);
    // The fields below must be filled although the load is marked as aborted: a caller can still
    // show what the file contains.
    EXPECT_EQ(r->Params.Width, 5);
    EXPECT_EQ(r->Params.Height, 4);
    EXPECT_EQ(r->Params.TIFF_Compression, ioTIFF_LZW);
    EXPECT_EQ(r->Params.TIFF_ImageDescription, "desc");
}

TEST_F(TIFFTest, EXIFDirectoryFillsTheEXIFFields) {
    // The EXIF directory follows the file: ExposureTime 1/125 and FileSource 3.
    auto build = [](uint32_t exifAt) {
        TTiffWriter w;
        w.AddPage(StripPage(w, 1, 1, 8, 1, 1, 1, {0}, {Ascii(271, std::string("Maker\0", 6)), Long(34665, {exifAt})}));
        return w.Build();
    };
    // The file is built once with a dummy offset just to learn its size. The offset is a single
    // LONG stored inside its entry, so the second build has the same size and the EXIF directory
    // can be appended exactly there.
    const uint32_t exifAt = uint32_t(build(0).size());
    auto file = build(exifAt);
    // This writer is used only to put numbers in the same byte order as the file; no page is added
    // to it.
    TTiffWriter order;
    std::vector<uint8_t> ifd;
    order.Put16(ifd, 2);
    order.Put16(ifd, 33434);
    order.Put16(ifd, 5);
    order.Put32(ifd, 1);
    // The rational takes 8 bytes and cannot sit in its entry. It follows the directory: 2 bytes
    // for the count, two entries of 12 and 4 for the link, so 30 bytes after the directory's
    // start.
    order.Put32(ifd, exifAt + 2 + 24 + 4);
    order.Put16(ifd, 41728);
    order.Put16(ifd, 7);
    order.Put32(ifd, 1);
    // One UNDEFINED byte fits into the entry, so the value stands here in place of an offset,
    // padded to four bytes.
    ifd.insert(ifd.end(), {3, 0, 0, 0});
    // A link of 0 ends the directory; the numerator 1 and denominator 125 come right after it.
    order.Put32(ifd, 0);
    order.Put32(ifd, 1);
    order.Put32(ifd, 125);
    file.insert(file.end(), ifd.begin(), ifd.end());
    auto r = LoadTiff(file);
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.EXIF_Make, std::string("Maker\0", 6));
    EXPECT_DOUBLE_EQ(r->Params.EXIF_ExposureTime, 0.008);
    EXPECT_EQ(r->Params.EXIF_FileSource, 3);
}

TEST_F(TIFFTest, OldStyleJPEGPageGoesToTheJPEGReader) {
    corvane::test::TJpegRecipe recipe;
    recipe.Width = 24;
    recipe.Height = 16;
    recipe.Pixel = [](int, int, uint8_t* px) {
        px[0] = 200;
        px[1] = 100;
        px[2] = 50;
    };
    const auto jpeg = corvane::test::EncodeJpeg(recipe);
    TTiffWriter w;
    const uint32_t at = w.AddData(jpeg);
    // The page has no width or height tag: tags 513 and 514 give only the place and length of the
    // JPEG stream, so the size checked below has to come from that stream.
    w.AddPage({Short(259, {6}), Long(513, {at}), Long(514, {uint32_t(jpeg.size())})});
    auto r = LoadTiff(w.Build());
    EXPECT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.GetWidth(), 24);
    ASSERT_EQ(r->Bitmap.GetHeight(), 16);
    const TRGB c = Pixel(r->Bitmap, 5, 5);
    // JPEG is lossy, so the colours are compared within 6 levels instead of exactly.
    EXPECT_NEAR(c.r, 200, 6);
    EXPECT_NEAR(c.b, 50, 6);
}

// ---- decoders

TEST(TIFFLZW, CodeThatIsTheNextFreeOne) {
    // 256, 65, 258, 257 in 9-bit codes.
    const std::vector<uint8_t> data = {0x80, 0x10, 0x60, 0x50, 0x10};
    // Starts as null; the first call makes the state and later calls go on from it.
    TTIFFLZWState* state = nullptr;
    const uint8_t* row = TIFFLZWDecompress(data.data(), int64_t(data.size()), 3, &state);
    ASSERT_NE(row, nullptr);
    // After the clear code, 65 gives one byte. Code 258 is the entry about to be made, so it
    // stands for the previous string plus that string's own first byte, 65 65, which makes three
    // bytes in all.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{65, 65, 65}));
    // A call without data releases the state and sets the pointer back to null. Each LZW test here
    // ends with it.
    TIFFLZWDecompress(nullptr, 0, 0, &state);
    EXPECT_EQ(state, nullptr);
}

TEST(TIFFLZW, RowByRowAcrossClearCodes) {
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Data;
        int RowLen;
    };
    std::vector<uint8_t> noisy(200000);
    uint32_t seed = 1;
    // A fixed seed gives the same noise on each run. The top byte of the generator is used because
    // its low bits repeat after short periods. Noise hardly compresses, so the code table fills
    // again and again.
    for (uint8_t& b : noisy) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const TCase cases[] = {{"one-pixel grey rows", Gray8(1, 300), 1}, {"noise that fills the table", noisy, 1000}};
    for (const TCase& c : cases) {
        const auto coded = LZWEncode(c.Data);
        TTIFFLZWState* state = nullptr;
        std::vector<uint8_t> out;
        for (size_t r = 0; r < c.Data.size() / size_t(c.RowLen); ++r) {
            // Each call gets the whole coded data from its start; the position reached and the
            // table are carried in the state, not in the arguments.
            const uint8_t* row = TIFFLZWDecompress(coded.data(), int64_t(coded.size()), c.RowLen, &state);
            ASSERT_NE(row, nullptr) << c.Name;
            out.insert(out.end(), row, row + c.RowLen);
        }
        TIFFLZWDecompress(nullptr, 0, 0, &state);
        EXPECT_EQ(out, c.Data) << c.Name;
    }
}

TEST(TIFFLZW, UndefinedCodeFails) {
    // 256, then 300 (not defined yet).
    const std::vector<uint8_t> data = {0x80, 0x4B, 0x00};
    TTIFFLZWState* state = nullptr;
    // Right after a clear code 258 is the next free code, so 300 has no string and the decoder
    // returns null. The state still exists after such a failure and is released below.
    EXPECT_EQ(TIFFLZWDecompress(data.data(), int64_t(data.size()), 4, &state), nullptr);
    TIFFLZWDecompress(nullptr, 0, 0, &state);
}

TEST(TIFFPackBits, RunsLiteralsAndTheNoOp) {
    struct TCase {
        std::vector<uint8_t> Data;
        std::vector<uint8_t> Row;
    };
    // A control byte from 0x81 up repeats the next byte 257 minus its value times: 0xFD gives 4
    // copies and 0x81 gives 128, cut to 4 here. A byte below 0x80 copies one more byte than its
    // value, and 0x80 does nothing.
    const TCase cases[] = {
        {{0xFD, 0x07}, {7, 7, 7, 7}},
        {{0x80, 0x01, 1, 2, 0xFF, 9}, {1, 2, 9, 9}},
        // A run longer than the row is cut at its end.
        {{0x81, 5}, {5, 5, 5, 5}},
        // Data ending inside a literal.
        {{0x05, 1, 2}, {1, 2, 0, 0}},
    };
    for (const TCase& c : cases) {
        // Filled with 0xEE beforehand so that a byte the decoder leaves alone would show. The
        // zeros expected after a broken-off literal must have been written.
        std::vector<uint8_t> row(4, 0xEE);
        TIFFUnpackBitsRow(c.Data.data(), int64_t(c.Data.size()), row.data(), 4);
        EXPECT_EQ(row, c.Row);
    }
}

TEST(TIFFCCITT, ModifiedHuffmanUsesWholeBytes) {
    EXPECT_TRUE(CCITTTablesValid());
    // Width 100, all white: make-up 64 (11011) and terminating 36 (00010101): 13 bits.
    const std::vector<uint8_t> data = {0xD8, 0xA8, 0xFF};
    std::vector<uint8_t> row(13, 0);
    // The result is the number of bytes used: 13 bits round up to 2, so the next row would start
    // at the 0xFF, which must stay unread.
    EXPECT_EQ(CCITTHuffmanGetLine(row.data(), data.data(), int64_t(data.size()), 100, 1), 2);
    EXPECT_EQ(row[0], 0xFF);
    // 100 pixels fill 12 bytes and half of the thirteenth, so only its upper four bits belong to
    // the row. A set bit is white.
    EXPECT_EQ(row[12] & 0xF0, 0xF0);
}

TEST(TIFFCCITT, WideGroup4RowsOfSinglePixelRuns) {
    // A first row of single-pixel runs coded horizontally (001, white 1 = 000111, black 1 = 010),
    // then a row coded against it: 4000 changes a row, more than any buffer starts with.
    constexpr int kWidth = 4000;
    struct TCase {
        const char* Name;
        const char* Code; // the code for each pair of runs of the second row
        uint8_t Byte;     // every byte of the second row
    };
    const TCase cases[] = {
        {"vertical 0 at every change copies the row", "11", 0xAA},
        {"a pass over every black run leaves the row white", "0001", 0xFF},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> data;
        int bits = 0;
        // Appends a code written as text, highest bit first, and starts a new byte whenever the
        // previous one is full. The running bit count later serves as the expected position in the
        // strip.
        auto put = [&](const char* code) {
            for (const char* b = code; *b; ++b, ++bits) {
                if (bits % 8 == 0) data.push_back(0);
                if (*b == '1') data.back() |= uint8_t(0x80 >> (bits % 8));
            }
        };
        for (int x = 0; x < kWidth; x += 2) put("001000111010");
        for (int x = 0; x < kWidth; x += 2) put(c.Code);
        put("000000000001000000000001"); // end of facsimile block
        TCCITTStrip strip(data.data(), int64_t(data.size()), kWidth);
        std::vector<uint8_t> first(kWidth / 8), second(kWidth / 8);
        // Row2D takes and returns a position in bits, because Group 4 rows follow each other
        // without padding. The first row is 2000 pairs of 12 bits, so the second starts at bit
        // 24000.
        const int64_t mid = strip.Row2D(first.data(), 0, false);
        EXPECT_EQ(mid, 12 * kWidth / 2) << c.Name;
        // The end marker is 24 bits long and is not part of the row: with the code 11 the row ends
        // at 24000 + 4000 = 28000.
        EXPECT_EQ(strip.Row2D(second.data(), mid, false), bits - 24) << c.Name;
        EXPECT_EQ(first, std::vector<uint8_t>(kWidth / 8, 0xAA)) << c.Name;
        EXPECT_EQ(second, std::vector<uint8_t>(kWidth / 8, c.Byte)) << c.Name;
    }
}

// Bilevel fixtures made by tiffcp and ImageMagick from one picture (tests/data/tiff/README).
TEST_F(TIFFTest, FaxCodingsGiveTheUncompressedPicture) {
    auto reference = LoadTiff(ReadFile("bilevel-none.tif"));
    ASSERT_FALSE(reference->Aborted);
    // One digest stands for the whole picture, so each coding is compared in full without a loop
    // over pixels.
    const std::string expected = IEBitmapDigest(reference->Bitmap);
    for (const char* name : {"g3-1d.tif", "g3-1d-fill.tif", "g3-2d.tif", "g3-2d-fill.tif", "g4.tif",
                             "g4-fillorder2.tif", "g3-1d-fillorder2.tif", "wiz-none.tif", "wiz-g4.tif"}) {
        auto r = LoadTiff(ReadFile(name));
        EXPECT_FALSE(r->Aborted) << name;
        EXPECT_EQ(IEBitmapDigest(r->Bitmap), expected) << name;
    }
    auto g32d = LoadTiff(ReadFile("g3-2d.tif"), 0, true);
    EXPECT_EQ(g32d->Params.TIFF_Compression, ioTIFF_G3FAX2D);
}

TEST_F(TIFFTest, RGBStorageFormsGiveTheSamePixels) {
    auto reference = LoadTiff(ReadFile("rgb-none.tif"));
    ASSERT_FALSE(reference->Aborted);
    const std::string expected = IEBitmapDigest(reference->Bitmap);
    for (const char* name : {"rgb-lzw.tif", "rgb-lzw-pred.tif", "rgb-packbits.tif", "rgb-planar.tif",
                             "rgb-planar-lzw.tif", "rgb-tiled.tif", "rgb-tiled-lzw.tif"}) {
        auto r = LoadTiff(ReadFile(name));
        EXPECT_FALSE(r->Aborted) << name;
        // Equal digests alone would not show that both readings gave the intended picture; the
        // fixed width ties the result to the known fixture.
        EXPECT_EQ(r->Bitmap.GetWidth(), 37) << name;
        EXPECT_EQ(IEBitmapDigest(r->Bitmap), expected) << name;
    }
}

TEST_F(TIFFTest, BilevelTilesOffByteBoundaries) {
    // 20 x 1 in tiles 12 wide: the second tile starts inside a byte and is cut at the page.
    TTiffWriter w;
    // A tile row of 12 pixels takes two bytes, and the last four bits are padding. Page byte 1
    // holds pixels 8 to 15, four from each tile, so writing the second tile must keep the bits of
    // the first.
    const uint32_t t0 = w.AddData({0xF0, 0xF0}), t1 = w.AddData({0x0F, 0x00});
    w.AddPage({Long(256, {20}), Long(257, {1}), Short(258, {1}), Short(259, {1}), Short(262, {1}), Short(322, {12}),
               Short(323, {1}), Long(324, {t0, t1}), Long(325, {2, 2})});
    auto r = LoadTiff(w.Build());
    EXPECT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.GetPixelFormat(), ie1g);
    std::string bits;
    for (int x = 0; x < 20; ++x) bits += r->Bitmap.GetPixels_ie1g(x, 0) ? '1' : '0';
    EXPECT_EQ(bits, "11110000111100001111");
}

TEST_F(TIFFTest, PredictorOnlyForLZW) {
    TTiffWriter w;
    // Tag 317 with value 2 announces differences between neighbouring pixels, but on an
    // uncompressed page it is ignored and the third pixel stays 1.
    w.AddPage(StripPage(w, 3, 1, 8, 1, 1, 1, {10, 1, 1}, {Short(317, {2})}));
    auto stored = LoadTiff(w.Build());
    EXPECT_EQ(Pixel(stored->Bitmap, 2, 0).r, 1);
    TTiffWriter l;
    l.AddPage(StripPage(l, 3, 1, 8, 1, 1, 5, LZWEncode({10, 1, 1}), {Short(317, {2})}));
    auto summed = LoadTiff(l.Build());
    // Under LZW the same bytes are summed along the row: 10, then 11, then 12.
    EXPECT_EQ(Pixel(summed->Bitmap, 2, 0).r, 12);
}

// ---- pixel layouts

TEST_F(TIFFTest, RowConversions) {
    struct TCase {
        const char* Name;
        bool Intel;
        uint32_t Bits, Samples, Photometric;
        std::vector<uint8_t> Strip;
        std::vector<TTag> Extra;
        TRGB First;
    };
    // A colour map holds all reds, then all greens, then all blues, with four entries each for 2
    // bits. Entry 1 is therefore at 1, 5 and 9. The strip byte 0x40 starts with the bits 01 and
    // selects it.
    const std::vector<uint32_t> map = [] {
        std::vector<uint32_t> m(3 * 4, 0);
        m[1] = 0x1200;
        m[4 + 1] = 0x3400;
        m[8 + 1] = 0x5600; // entry 1
        return m;
    }();
    // Some values worked out: 0xA011 is 40977, and 40977 / 257 cut is 159, or 0x9F. The 5-bit
    // value 31 is multiplied by 8 and gives 248, not 255, while the 4-bit grey 7 is multiplied by
    // 17 and gives 119. For the Look@Molli software tag the sample 0x0ABC is shifted right by 4
    // and gives 0xAB.
    const TCase cases[] = {
        // Samples of more than 8 bits are scaled down: v / 257, cut.
        {"RGB 16 little-endian", true, 16, 3, 2, {0x11, 0xA0, 0x22, 0xB0, 0x33, 0xC0}, {}, CreateRGB(0x9F, 0xAF, 0xBF)},
        {"RGB 16 big-endian", false, 16, 3, 2, {0xA0, 0x11, 0xB0, 0x22, 0xC0, 0x33}, {}, CreateRGB(0x9F, 0xAF, 0xBF)},
        {"5-5-5", true, 16, 1, 2, {0x1F, 0x7C}, {}, CreateRGB(248, 0, 248)},
        // Samples of fewer than 8 bits are scaled up by their depth: 4-bit 15 is white.
        {"grey 4 black-is-zero", true, 4, 1, 1, {0xF0}, {}, TRGB{255, 255, 255}},
        {"grey 4 white-is-zero", true, 4, 1, 0, {0xF0}, {}, TRGB{0, 0, 0}},
        {"grey 4 mid", true, 4, 1, 1, {0x70}, {}, TRGB{119, 119, 119}},
        {"grey 16 high byte", false, 16, 1, 1, {0xAB, 0xCD}, {}, TRGB{0xAB, 0xAB, 0xAB}},
        {"grey 16 Look@Molli", false, 16, 1, 1, {0x0A, 0xBC}, {Ascii(305, "Look@Molli v1.1")}, TRGB{0xAB, 0xAB, 0xAB}},
        // Colour map entries are scaled as 16-bit samples are.
        {"2-bit palette", true, 2, 1, 3, {0x40}, {Short(320, map)}, CreateRGB(0x11, 0x33, 0x55)},
        {"CMYK", true, 8, 4, 5, {255, 0, 0, 0}, {}, CreateRGB(0, 255, 255)},
        {"YCbCr without subsampling", true, 8, 3, 6, {128, 100, 160}, {Short(530, {1, 1})}, CreateRGB(173, 115, 78)},
        {"YCbCr grey", true, 8, 3, 6, {90, 128, 128}, {Short(530, {1, 1})}, CreateRGB(90, 90, 90)},
        {"grey with alpha", true, 8, 2, 1, {200, 100}, {Short(338, {2})}, TRGB{200, 200, 200}},
    };
    for (const TCase& c : cases) {
        TTiffWriter w(c.Intel);
        w.AddPage(StripPage(w, 1, 1, c.Bits, c.Samples, c.Photometric, 1, c.Strip, c.Extra));
        auto r = LoadTiff(w.Build());
        EXPECT_FALSE(r->Aborted) << c.Name;
        ASSERT_EQ(r->Bitmap.GetWidth(), 1) << c.Name;
        EXPECT_EQ(Pixel(r->Bitmap, 0, 0), c.First) << c.Name;
    }
}

TEST_F(TIFFTest, AlphaSamplesFillTheMaskUnlessAlphaIsOff) {
    TTiffWriter w;
    // Each pixel has four bytes, and tag 338 marks the fourth as alpha: 40 for the first pixel and
    // 50 for the second.
    w.AddPage(StripPage(w, 2, 1, 8, 4, 2, 1, {1, 2, 3, 40, 4, 5, 6, 50}, {Short(338, {2})}));
    const auto file = w.Build();
    auto r = LoadTiff(file);
    ASSERT_NE(r->Mask, nullptr);
    EXPECT_EQ(r->Mask->GetPixel(0, 0), 40);
    EXPECT_EQ(r->Mask->GetPixel(1, 0), 50);
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), CreateRGB(4, 5, 6));
    // The fourth argument switches alpha off. No mask is made, but the fourth byte must still be
    // stepped over, or the second pixel would start at 50.
    auto off = LoadTiff(file, 0, false, true);
    EXPECT_EQ(off->Mask, nullptr);
    EXPECT_EQ(Pixel(off->Bitmap, 1, 0), CreateRGB(4, 5, 6));
}

TEST(TIFFCIELab, ConversionValues) {
    struct TCase {
        uint8_t L, A, B;
        TRGB Expected;
    };
    // The expected colours are not quite neutral even though A and B are 0. They pin the exact
    // results of the conversion, rounding included, so a more accurate formula would also fail
    // here.
    const TCase cases[] = {
        {255, 0, 0, CreateRGB(254, 255, 255)}, {128, 0, 0, CreateRGB(109, 110, 111)}, {0, 0, 0, CreateRGB(0, 2, 4)}};
    for (const TCase& c : cases) {
        TRGB out;
        IECIELAB2RGB(c.L, c.A, c.B, out.r, out.g, out.b);
        EXPECT_EQ(out, c.Expected) << int(c.L);
    }
}

// ---- crafted files

TEST_F(TIFFTest, CraftedSizesEndSafely) {
    struct TCase {
        const char* Name;
        std::vector<TTag> Tags;
        bool Aborts;
    };
    // The first case stores four strip offsets of 0 and byte counts of 0x01010101, far more than
    // the file holds, yet it must finish without an abort. The others have sizes no bitmap can be
    // made from, a tile width of 0, or a pixel depth the coding cannot carry.
    const TCase cases[] = {
        {"2^32 - 1 strips",
         {Long(256, {4}), Long(257, {4}), TTag{273, tLong, {}, std::string(16, '\0')},
          TTag{279, tLong, {}, std::string(16, '\x01')}},
         false},
        {"width 2^31", {Long(256, {0x80000000u}), Long(257, {1}), Long(273, {8})}, true},
        {"tile size 0", {Long(256, {4}), Long(257, {4}), Long(322, {0}), Long(323, {16}), Long(324, {8})}, true},
        {"height 2^32 - 1", {Long(256, {1}), Long(257, {0xFFFFFFFFu}), Long(273, {8})}, true},
        // Fax codings hold one bit per pixel: a 4-bit palette page under one is not decoded.
        {"4-bit palette under Group 4",
         {Long(256, {64}), Long(257, {2}), Short(258, {4}), Short(259, {4}), Short(262, {3}), Long(273, {8}),
          Long(279, {64})},
         true},
    };
    for (const TCase& c : cases) {
        TTiffWriter w;
        w.AddPage(c.Tags);
        // Not const, because the first case is patched below: the loop starts behind the
        // directory's 2-byte entry count, steps over the 12-byte entries and overwrites bytes 4 to
        // 7, the value count, of tags 273 and 279.
        auto file = w.Build();
        // A count of 2^32 - 1 for the strip tables, whatever the writer stored.
        if (std::string(c.Name) == "2^32 - 1 strips")
            for (size_t i = (file[4] | (file[5] << 8)) + 2u; i + 12 <= file.size(); i += 12)
                if ((file[i] | (file[i + 1] << 8)) == 273 || (file[i] | (file[i + 1] << 8)) == 279)
                    file[i + 4] = file[i + 5] = file[i + 6] = file[i + 7] = 0xFF;
        auto r = LoadTiff(file);
        // Reaching this line is half of the test: the reader has to return at all, without running
        // out of memory or past the data.
        EXPECT_EQ(r->Aborted, c.Aborts) << c.Name;
    }
}

} // namespace
