// JPEG-compressed TIFF pages (compression 7): files of libtiff and ImageMagick against
// ImageMagick's decode, every chroma subsampling against the JPEG library's own decode, and
// frames that do not fit their strip or tile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "formats/tiff/tiffjpeg.h"
#include "formats/tiff/tiffstrips.h"
#include "tests/unit/jpegtestutil.h"
#include "tests/unit/tifftestutil.h"

using namespace corvane;
using namespace corvane::tifftest;

namespace {

std::vector<uint8_t> ReadData(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_DATA) + "/tiff/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct TJpegLoad {
    TIEBitmap Bitmap;
    TIOParamsVals Params;
    bool Aborted = false;
    bool Truncated = false;
    TIEFailure Failure = ieFailNone;
};

std::unique_ptr<TJpegLoad> Load(const std::vector<uint8_t>& file) {
    auto r = std::make_unique<TJpegLoad>();
    TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
    TProgressRec p;
    p.AbortFlag = &r->Aborted;
    p.Truncated = &r->Truncated;
    p.Failure = &r->Failure;
    std::unique_ptr<TIEMask> mask;
    int pages = 0;
    TIFFReadStream(&r->Bitmap, s, pages, &r->Params, p, false, mask, true, false);
    return r;
}

// The image as 8-bit blue, green, red rows.
std::vector<uint8_t> BGR(TIEBitmap& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        out.insert(out.end(), row, row + size_t(b.GetWidth()) * 3);
    }
    return out;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// The JPEG library's own decode of a stream, as blue, green, red rows.
std::vector<uint8_t> LibraryBGR(const std::vector<uint8_t>& jpeg) {
    return corvane::test::ReferenceDecode(jpeg).Pixels;
}

// A page of one strip, or of tiles of the given size, each chunk holding its own full stream.
std::vector<uint8_t> JpegPage(uint32_t width, uint32_t height, uint32_t samples, uint32_t photometric,
                              const std::vector<std::vector<uint8_t>>& chunks, uint32_t tile = 0,
                              uint32_t rowsPerStrip = 0) {
    TTiffWriter w;
    std::vector<uint32_t> offsets, counts;
    for (const auto& c : chunks) {
        offsets.push_back(w.AddData(c));
        counts.push_back(uint32_t(c.size()));
    }
    std::vector<TTag> tags = {
        Long(256, {width}), Long(257, {height}),       Short(258, std::vector<uint32_t>(samples, 8)),
        Short(259, {7}),    Short(262, {photometric}), Short(277, {samples})};
    if (tile) {
        tags.push_back(Long(322, {tile}));
        tags.push_back(Long(323, {tile}));
        tags.push_back(Long(324, offsets));
        tags.push_back(Long(325, counts));
    } else {
        tags.push_back(Long(273, offsets));
        tags.push_back(Long(278, {rowsPerStrip ? rowsPerStrip : height}));
        tags.push_back(Long(279, counts));
    }
    std::sort(tags.begin(), tags.end(), [](const TTag& a, const TTag& b) { return a.Tag < b.Tag; });
    w.AddPage(tags);
    return w.Build();
}

corvane::test::TJpegRecipe Recipe(int w, int h, int components, J_COLOR_SPACE in, J_COLOR_SPACE file) {
    corvane::test::TJpegRecipe r;
    r.Width = w;
    r.Height = h;
    r.Components = components;
    r.InSpace = in;
    r.FileSpace = file;
    r.JFIF = false;
    return r;
}

// Files as libtiff's tiffcp and ImageMagick write them (tests/data/tiff/README.md), each beside
// ImageMagick's decode. The YCbCr, RGB and grey pages come out of the same library and the same
// conversion; CMYK goes through this reader's own ink formula, which truncates where
// ImageMagick rounds.
TEST(TIFFJpeg, FilesOfOtherWritersMatchImageMagick) {
    struct TCase {
        const char* File;
        int Width, Height;
        TIOTIFFPhotometInterpret Photometric;
        int Tolerance;
        const char* Reference = nullptr; // when not the file's own decode
    };
    const TCase cases[] = {
        {"jpeg-ycbcr.tif", 64, 48, ioTIFF_YCBCR, 0},      // strips of 16 rows, 2 x 2 subsampling
        {"jpeg-ycbcr-cut.tif", 100, 70, ioTIFF_YCBCR, 0}, // the last strip shorter, width not of whole blocks
        {"jpeg-tiled.tif", 100, 70, ioTIFF_YCBCR, 0},     // 32 x 32 tiles, cut on both edges
        {"jpeg-rgb.tif", 64, 48, ioTIFF_RGB, 0},          // tiffcp -c jpeg:r
        {"jpeg-rgb-planar.tif", 64, 48, ioTIFF_RGB, 0, "jpeg-rgb.bgr"}, // one grey frame per plane
        {"jpeg-im.tif", 64, 48, ioTIFF_RGB, 0},
        {"jpeg-gray.tif", 64, 48, ioTIFF_BLACKISZERO, 0},
        {"jpeg-cmyk.tif", 64, 48, ioTIFF_CMYK, 2},
        {"jpeg-cmyk-im.tif", 64, 48, ioTIFF_CMYK, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        auto r = Load(ReadData(c.File));
        EXPECT_FALSE(r->Aborted);
        EXPECT_FALSE(r->Truncated);
        EXPECT_EQ(r->Params.TIFF_Compression, ioTIFF_JPEG);
        EXPECT_EQ(r->Params.TIFF_PhotometInterpret, c.Photometric);
        ASSERT_EQ(r->Bitmap.GetWidth(), c.Width);
        ASSERT_EQ(r->Bitmap.GetHeight(), c.Height);
        const std::string name = c.File;
        const auto reference = ReadData(c.Reference ? c.Reference : name.substr(0, name.size() - 4) + ".bgr");
        ASSERT_EQ(reference.size(), size_t(c.Width) * c.Height * 3);
        EXPECT_LE(MaxDifference(BGR(r->Bitmap), reference), c.Tolerance);
    }
}

// The library upsamples the chroma of every sampling it knows and converts to RGB: the page is
// its decode of the same stream, exactly.
TEST(TIFFJpeg, EverySubsamplingAsTheLibraryDecodesIt) {
    const int factors[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {4, 1}, {4, 2}, {1, 4}};
    for (const auto& f : factors) {
        SCOPED_TRACE(std::to_string(f[0]) + " x " + std::to_string(f[1]));
        auto recipe = Recipe(45, 37, 3, JCS_RGB, JCS_YCbCr);
        recipe.LumaH = f[0];
        recipe.LumaV = f[1];
        const auto jpeg = corvane::test::EncodeJpeg(recipe);
        auto r = Load(JpegPage(45, 37, 3, kTIFFPhotoYCbCr, {jpeg}));
        EXPECT_FALSE(r->Aborted);
        EXPECT_EQ(BGR(r->Bitmap), LibraryBGR(jpeg));
    }
}

// TIFF CMYK holds ink amounts; a stream with an Adobe marker holds them inverted, as Adobe's
// writers do. Both give the same page.
TEST(TIFFJpeg, AdobeInvertedInksAreTurnedBack) {
    auto plain = Recipe(24, 16, 4, JCS_CMYK, JCS_CMYK);
    plain.Quality = 100;
    plain.Pixel = [](int x, int y, uint8_t* px) {
        px[0] = uint8_t(x * 10);
        px[1] = uint8_t(y * 15);
        px[2] = 40;
        px[3] = uint8_t(x + y);
    };
    plain.AdobeMarker = 0;
    auto adobe = plain;
    adobe.AdobeMarker = 1;
    adobe.Pixel = [&](int x, int y, uint8_t* px) {
        plain.Pixel(x, y, px);
        for (int i = 0; i < 4; ++i) px[i] = uint8_t(255 - px[i]);
    };
    auto a = Load(JpegPage(24, 16, 4, kTIFFPhotoSeparated, {corvane::test::EncodeJpeg(plain)}));
    auto b = Load(JpegPage(24, 16, 4, kTIFFPhotoSeparated, {corvane::test::EncodeJpeg(adobe)}));
    EXPECT_FALSE(a->Aborted);
    EXPECT_FALSE(b->Aborted);
    EXPECT_LE(MaxDifference(BGR(a->Bitmap), BGR(b->Bitmap)), 1);
    // At (0, 0) only a little yellow ink: white less some blue.
    EXPECT_EQ(a->Bitmap.GetPixels_ie24RGB(0, 0), (TRGB{215, 255, 255}));
}

// A frame that does not fit its chunk ends the load with a reason before anything is decoded
// into the image; a frame smaller than its chunk leaves the rest black and marks the load cut.
TEST(TIFFJpeg, FramesThatDoNotFitTheirChunk) {
    const auto rgb = [](int w, int h) { return corvane::test::EncodeJpeg(Recipe(w, h, 3, JCS_RGB, JCS_YCbCr)); };
    const auto gray = corvane::test::EncodeJpeg(Recipe(16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE));
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        bool Aborts;
        bool Truncated;
    };
    const TCase cases[] = {
        {"tile frame larger than the tile",
         JpegPage(32, 32, 3, kTIFFPhotoYCbCr, {rgb(32, 32), rgb(32, 32), rgb(32, 32), rgb(32, 32)}, 16), true, false},
        {"strip frame wider than the page", JpegPage(16, 16, 3, kTIFFPhotoYCbCr, {rgb(17, 16)}), true, false},
        {"strip frame taller than its strip", JpegPage(16, 32, 3, kTIFFPhotoYCbCr, {rgb(16, 17), rgb(16, 16)}, 0, 16),
         true, false},
        {"grey frame in an RGB page", JpegPage(16, 16, 3, kTIFFPhotoYCbCr, {gray}), true, false},
        {"no JPEG data", JpegPage(16, 16, 3, kTIFFPhotoYCbCr, {std::vector<uint8_t>(40, 0x55)}), true, false},
        {"frame shorter than its strip", JpegPage(16, 16, 3, kTIFFPhotoYCbCr, {rgb(16, 8)}), false, true},
        {"frame narrower than its tile", JpegPage(16, 16, 3, kTIFFPhotoYCbCr, {rgb(8, 16)}, 16), false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = Load(c.File);
        EXPECT_EQ(r->Aborted, c.Aborts);
        EXPECT_EQ(r->Failure, c.Aborts ? ieFailCorrupt : ieFailNone);
        EXPECT_EQ(r->Truncated, c.Truncated);
    }
}

// The decoder alone: the rows beyond a short frame are zeros, and nothing is written past the
// chunk's row however large the frame claims to be.
TEST(TIFFJpeg, ChunkDecoderRows) {
    const auto jpeg = corvane::test::EncodeJpeg(Recipe(8, 4, 1, JCS_GRAYSCALE, JCS_GRAYSCALE));
    const std::vector<uint8_t> noTables;
    TTIFFJpegChunk chunk(noTables, jpeg.data(), int64_t(jpeg.size()), TTIFFJpegShape{8, 8, 1, kTIFFPhotoBlackIsZero});
    std::vector<uint8_t> row(8 + 8, 0xAA);
    for (int y = 0; y < 8; ++y) {
        ASSERT_TRUE(chunk.Row(row.data()));
        EXPECT_EQ(row[8], 0xAA);
    }
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 8), std::vector<uint8_t>(8, 0));
    EXPECT_TRUE(chunk.Short());

    TTIFFJpegChunk wide(noTables, jpeg.data(), int64_t(jpeg.size()), TTIFFJpegShape{4, 8, 1, kTIFFPhotoBlackIsZero});
    EXPECT_FALSE(wide.Row(row.data()));
    EXPECT_EQ(wide.Failure(), ieFailCorrupt);
}

} // namespace
