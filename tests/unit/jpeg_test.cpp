// The JPEG reader against files made here with the same library's encoder, and its pixels
// against the library's own decode of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "formats/jpeg/jpegfilt.h"
#include "formats/jpeg/jpegsource.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"
#include "jpegtestutil.h"

namespace corvane {
namespace {

using namespace test;

// One call of the reader with its own record, image and abort flag.
TBytes ProgressiveJpeg(int width, int height) {
    TJpegRecipe recipe;
    recipe.Width = width;
    recipe.Height = height;
    recipe.Progressive = true;
    return EncodeJpeg(recipe);
}

struct TLoad {
    TIOParamsVals Params;
    TIEBitmap Bitmap;
    bool Aborting = false;
    bool Truncated = false;
    TProgressRec Progress;
    std::vector<int> Percentages;

    TLoad() {
        Progress.AbortFlag = &Aborting;
        Progress.Truncated = &Truncated;
        Progress.ProgressEvent = [this](void*, int per) { Percentages.push_back(per); };
    }
    void Read(const TBytes& file, bool preview = false, int64_t position = 0) {
        TMemoryStream stream(file.data(), int64_t(file.size()));
        stream.SetPosition(position);
        ReadJPegStream(stream, Bitmap, Params, Progress, preview);
    }
    TRGB Pixel(int x, int y) {
        const uint8_t* p = Bitmap.GetScanLine(y) + 3 * x;
        return TRGB{p[0], p[1], p[2]};
    }
    // Rows of the image equal to the reference, byte for byte.
    void ExpectPixels(const TReference& ref) {
        ASSERT_EQ(Bitmap.GetPixelFormat(), ie24RGB);
        ASSERT_EQ(Bitmap.GetWidth(), ref.Width);
        ASSERT_EQ(Bitmap.GetHeight(), ref.Height);
        const size_t len = size_t(ref.Width) * 3;
        for (int y = 0; y < ref.Height; ++y)
            ASSERT_EQ(0, std::memcmp(Bitmap.GetScanLine(y), &ref.Pixels[size_t(y) * len], len)) << "row " << y;
    }
};

TBytes Concat(const TBytes& a, const TBytes& b) {
    TBytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// Offset of the frame header (FF C0 / C1 / C2 / C9 / CA).
size_t FindSof(const TBytes& f) {
    for (size_t i = 0; i + 9 < f.size(); ++i)
        if (f[i] == 0xFF &&
            (f[i + 1] == 0xC0 || f[i + 1] == 0xC1 || f[i + 1] == 0xC2 || f[i + 1] == 0xC9 || f[i + 1] == 0xCA))
            return i;
    ADD_FAILURE() << "no frame header";
    return 0;
}

void SetFrameSize(TBytes& f, int width, int height) {
    const size_t sof = FindSof(f);
    f[sof + 5] = uint8_t(height >> 8);
    f[sof + 6] = uint8_t(height);
    f[sof + 7] = uint8_t(width >> 8);
    f[sof + 8] = uint8_t(width);
}

// ---- finding the start of image

TEST(JpegTryStream, SearchesHundredPositionsAndKeepsThePosition) {
    const TBytes jpeg = EncodeJpeg({});
    struct TCase {
        int Junk;
        int64_t Start;
        int32_t Expected;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {99, 0, 99}, {100, 0, -1}, {150, 60, 150}, {150, 50, -1}};
    for (const TCase& c : cases) {
        const TBytes file = Concat(TBytes(size_t(c.Junk), 0x00), jpeg);
        TMemoryStream stream(file.data(), int64_t(file.size()));
        stream.SetPosition(c.Start);
        EXPECT_EQ(JpegTryStream(stream), c.Expected) << "junk " << c.Junk << " from " << c.Start;
        EXPECT_EQ(stream.GetPosition(), c.Start);
    }
}

TEST(JpegTryStream, NeedsAllThreeBytes) {
    for (const TBytes& file : {TBytes{}, TBytes{0xFF, 0xD8}, TBytes{0, 0xFF, 0xD8}, TBytes{0xFF, 0xD8, 0x00}}) {
        TMemoryStream stream(file.data(), int64_t(file.size()));
        EXPECT_EQ(JpegTryStream(stream), -1);
    }
    const TBytes minimal{0xFF, 0xD8, 0xFF};
    TMemoryStream stream(minimal.data(), 3);
    EXPECT_EQ(JpegTryStream(stream), 0);
}

// ---- header fields

TEST(ReadJPegStream, JunkBeforeTheImage) {
    const TBytes jpeg = EncodeJpeg({});
    TLoad ok;
    ok.Read(Concat(TBytes(99, 0x20), jpeg));
    EXPECT_FALSE(ok.Aborting);
    EXPECT_EQ(ok.Params.Width, 64);
    EXPECT_EQ(ok.Bitmap.GetHeight(), 48);

    // Too far: only the two warning fields change.
    TLoad far;
    TIOParamsVals& p = far.Params;
    p.JPEG_WarningTot = 5;
    p.JPEG_WarningCode = 7;
    p.JPEG_ColorSpace = ioJPEG_CMYK;
    p.JPEG_OriginalWidth = 11;
    p.JPEG_ScaleDivisor = 4;
    p.Width = 13;
    p.DpiX = 17;
    p.BitsPerSample = 1;
    p.JPEG_MarkerList->AddMarker(0xE5, "x", 1);
    far.Read(Concat(TBytes(100, 0x20), jpeg));
    EXPECT_TRUE(far.Aborting);
    EXPECT_EQ(p.JPEG_WarningTot, 0);
    EXPECT_EQ(p.JPEG_WarningCode, 0);
    EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_CMYK);
    EXPECT_EQ(p.JPEG_OriginalWidth, 11);
    EXPECT_EQ(p.JPEG_ScaleDivisor, 4);
    EXPECT_EQ(p.Width, 13);
    EXPECT_EQ(p.DpiX, 17);
    EXPECT_EQ(p.BitsPerSample, 1);
    EXPECT_EQ(p.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(far.Bitmap.GetPixelFormat(), ienull);
}

TEST(ReadJPegStream, ReadsFromTheStreamPosition) {
    // An image embedded in other data, as the TIFF reader hands it over.
    const TBytes jpeg = EncodeJpeg({});
    const TBytes file = Concat(Concat(TBytes(37, 0xAB), jpeg), TBytes(500, 0xCD));
    TLoad load;
    load.Read(file, false, 37);
    EXPECT_FALSE(load.Aborting);
    load.ExpectPixels(ReferenceDecode(jpeg));
}

TEST(ReadJPegStream, ResolutionFromTheJfifDensity) {
    struct TCase {
        bool JFIF;
        int Unit, X, Y;
        int DpiX, DpiY;
    } cases[] = {
        {true, 1, 300, 300, 300, 300},
        {true, 1, 72, 96, 72, 96},
        {true, 2, 118, 118, 299, 299},
        {true, 2, 100, 39, 254, 99},
        {true, 0, 1, 1, 1, 1},
        {true, 0, 3, 2, 3, 2},
        {true, 0, 0, 0, gSystemDPIX, gSystemDPIY},
        {true, 2, 0, 40, gSystemDPIX, 101}, // 0 is no resolution
        {false, 0, 0, 0, 1, 1},             // no JFIF marker: the library's defaults
        {true, 3, 50, 50, -1, -2},          // an unknown unit leaves the fields alone
    };
    for (const TCase& c : cases) {
        TJpegRecipe recipe;
        recipe.JFIF = c.JFIF;
        recipe.DensityUnit = c.Unit;
        recipe.XDensity = c.X;
        recipe.YDensity = c.Y;
        TLoad load;
        load.Params.DpiX = -1;
        load.Params.DpiY = -2;
        load.Read(EncodeJpeg(recipe), true);
        EXPECT_FALSE(load.Aborting);
        EXPECT_EQ(load.Params.DpiX, c.DpiX) << "unit " << c.Unit << " " << c.X;
        EXPECT_EQ(load.Params.DpiY, c.DpiY) << "unit " << c.Unit << " " << c.Y;
    }
}

TEST(ReadJPegStream, ScaleDenominator) {
    TJpegRecipe recipe;
    recipe.Width = 2400;
    recipe.Height = 1600;
    recipe.Quality = 10;
    recipe.Pixel = [](int, int, uint8_t* px) { px[0] = px[1] = px[2] = 90; };
    const TBytes big = EncodeJpeg(recipe);
    recipe.Width = 2401;
    recipe.Height = 1601;
    const TBytes odd = EncodeJpeg(recipe);
    struct TCase {
        const TBytes* File;
        TIOJPEGScale Scale;
        int Width, Height;
        int Divisor, OutWidth, OutHeight;
    } cases[] = {
        {&big, ioJPEG_AUTOCALC, 300, 200, 8, 300, 200},    {&big, ioJPEG_AUTOCALC, 301, 200, 4, 600, 400},
        {&big, ioJPEG_AUTOCALC, 0, 200, 1, 2400, 1600},    {&big, ioJPEG_AUTOCALC, 300, 0, 1, 2400, 1600},
        {&big, ioJPEG_AUTOCALC, 1200, 801, 1, 2400, 1600}, {&big, ioJPEG_AUTOCALC, 5000, 5000, 1, 2400, 1600},
        {&big, ioJPEG_FULLSIZE, 300, 200, 1, 2400, 1600},  {&big, ioJPEG_HALF, 0, 0, 2, 1200, 800},
        {&big, ioJPEG_QUARTER, 0, 0, 4, 600, 400},         {&big, ioJPEG_EIGHTH, 0, 0, 8, 300, 200},
        {&odd, ioJPEG_EIGHTH, 0, 0, 8, 301, 201},          {&odd, ioJPEG_AUTOCALC, 300, 200, 8, 301, 201},
        {&big, TIOJPEGScale(9), 300, 200, 1, 2400, 1600},
    };
    for (const TCase& c : cases) {
        TLoad load;
        load.Params.JPEG_Scale = c.Scale;
        load.Params.Width = c.Width;
        load.Params.Height = c.Height;
        load.Read(*c.File, true);
        EXPECT_FALSE(load.Aborting);
        EXPECT_EQ(load.Params.JPEG_ScaleDivisor, c.Divisor) << int(c.Scale) << " " << c.Width << "x" << c.Height;
        EXPECT_EQ(load.Params.Width, c.OutWidth);
        EXPECT_EQ(load.Params.Height, c.OutHeight);
        EXPECT_EQ(load.Params.JPEG_OriginalWidth, c.File == &big ? 2400 : 2401);
        EXPECT_EQ(load.Params.JPEG_OriginalHeight, c.File == &big ? 1600 : 1601);
    }
}

TEST(ReadJPegStream, ScaledDecodeIsTheLibrarysScaledDecode) {
    TJpegRecipe recipe;
    recipe.Width = 203;
    recipe.Height = 101;
    const TBytes file = EncodeJpeg(recipe);
    for (auto [scale, denom] : {std::pair{ioJPEG_HALF, 2u}, {ioJPEG_QUARTER, 4u}, {ioJPEG_EIGHTH, 8u}}) {
        TLoad load;
        load.Params.JPEG_Scale = scale;
        load.Read(file);
        EXPECT_FALSE(load.Aborting);
        load.ExpectPixels(ReferenceDecode(file, JDCT_ISLOW, denom));
    }
}

// ---- colour spaces and pixels

TEST(ReadJPegStream, ColourPixelsAreTheLibrarysForEachDctMethod) {
    TJpegRecipe recipe;
    recipe.Width = 77;
    recipe.Height = 45;
    const TBytes file = EncodeJpeg(recipe);
    TBytes previous;
    for (auto [method, dct] :
         {std::pair{ioJPEG_ISLOW, JDCT_ISLOW}, {ioJPEG_IFAST, JDCT_IFAST}, {ioJPEG_FLOAT, JDCT_FLOAT}}) {
        TLoad load;
        load.Params.JPEG_DCTMethod = method;
        load.Read(file);
        EXPECT_FALSE(load.Aborting);
        EXPECT_EQ(load.Params.JPEG_ColorSpace, ioJPEG_YCbCr);
        EXPECT_EQ(load.Params.SamplesPerPixel, 3);
        EXPECT_EQ(load.Params.BitsPerSample, 8);
        EXPECT_FALSE(load.Params.JPEG_Progressive);
        const TReference ref = ReferenceDecode(file, dct);
        load.ExpectPixels(ref);
        EXPECT_NE(ref.Pixels, previous) << "the methods should not all decode alike";
        previous = ref.Pixels;
    }
}

TEST(ReadJPegStream, ProgressiveAndArithmetic) {
    for (auto [progressive, arithmetic] : {std::pair{true, false}, {false, true}, {true, true}}) {
        TJpegRecipe recipe;
        recipe.Progressive = progressive;
        recipe.Arithmetic = arithmetic;
        const TBytes file = EncodeJpeg(recipe);
        TLoad load;
        load.Read(file);
        EXPECT_FALSE(load.Aborting);
        EXPECT_EQ(load.Params.JPEG_Progressive, progressive);
        load.ExpectPixels(ReferenceDecode(file));
    }
}

// Progressions as encoders write them, up to twenty scans with successive approximation.
TEST(ReadJPegStream, ScanScriptsOfRealEncodersLoad) {
    using S = jpeg_scan_info;
    const std::vector<S> twenty = {
        S{3, {0, 1, 2}, 0, 0, 0, 1}, S{1, {0}, 1, 2, 0, 1},   S{1, {0}, 3, 5, 0, 1},       S{1, {0}, 6, 9, 0, 1},
        S{1, {0}, 10, 20, 0, 1},     S{1, {0}, 21, 63, 0, 1}, S{1, {1}, 1, 5, 0, 1},       S{1, {1}, 6, 63, 0, 1},
        S{1, {2}, 1, 5, 0, 1},       S{1, {2}, 6, 63, 0, 1},  S{3, {0, 1, 2}, 0, 0, 1, 0}, S{1, {0}, 1, 2, 1, 0},
        S{1, {0}, 3, 5, 1, 0},       S{1, {0}, 6, 9, 1, 0},   S{1, {0}, 10, 20, 1, 0},     S{1, {0}, 21, 63, 1, 0},
        S{1, {1}, 1, 5, 1, 0},       S{1, {1}, 6, 63, 1, 0},  S{1, {2}, 1, 5, 1, 0},       S{1, {2}, 6, 63, 1, 0},
    };
    TJpegRecipe recipe;
    recipe.Width = 300;
    recipe.Height = 200;
    recipe.Scans = twenty;
    const TBytes file = EncodeJpeg(recipe);
    TLoad load;
    load.Read(file);
    EXPECT_FALSE(load.Aborting);
    EXPECT_TRUE(load.Params.JPEG_Progressive);
    load.ExpectPixels(ReferenceDecode(file));
}

TEST(ReadJPegStream, GrayscaleBecomesGreyPixels) {
    TJpegRecipe recipe;
    recipe.Components = 1;
    recipe.InSpace = JCS_GRAYSCALE;
    const TBytes file = EncodeJpeg(recipe);
    TLoad load;
    load.Params.SamplesPerPixel = 3;
    load.Read(file);
    EXPECT_FALSE(load.Aborting);
    EXPECT_EQ(load.Params.SamplesPerPixel, 1);
    EXPECT_EQ(load.Params.BitsPerSample, 8);
    EXPECT_EQ(load.Params.JPEG_ColorSpace, ioJPEG_GRAYLEV);
    const TReference ref = ReferenceDecode(file);
    load.ExpectPixels(ref);
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5) {
            const TRGB c = load.Pixel(x, y);
            EXPECT_TRUE(c.b == c.g && c.g == c.r) << x << "," << y;
        }
}

TEST(ReadJPegStream, RgbFileIsStoredBlueGreenRed) {
    TJpegRecipe recipe;
    recipe.FileSpace = JCS_RGB;
    recipe.Quality = 100;
    recipe.Pixel = [](int x, int, uint8_t* px) {
        Uniform(x < 32 ? std::vector<uint8_t>{200, 100, 50} : std::vector<uint8_t>{10, 20, 240}, px);
    };
    TLoad load;
    load.Read(EncodeJpeg(recipe));
    EXPECT_FALSE(load.Aborting);
    EXPECT_EQ(load.Params.JPEG_ColorSpace, ioJPEG_RGB);
    EXPECT_EQ(load.Params.SamplesPerPixel, 3);
    EXPECT_EQ(load.Pixel(3, 20), CreateRGB(200, 100, 50));
    EXPECT_EQ(load.Pixel(60, 20), CreateRGB(10, 20, 240));
}

TEST(ReadJPegStream, CmykInksBecomeColours) {
    // The inks as the library delivers them; at quality 100 a flat image comes back exactly.
    struct TCase {
        std::vector<uint8_t> Cmyk;
        TRGB Expected;
    } cases[] = {
        {{0, 255, 255, 255}, CreateRGB(0, 255, 255)},
        {{255, 255, 255, 0}, CreateRGB(0, 0, 0)},
        {{255, 255, 255, 255}, CreateRGB(255, 255, 255)},
        {{200, 100, 50, 128}, CreateRGB(100, 50, 25)}, // k * ink div 255, truncated
    };
    for (const TCase& c : cases) {
        TJpegRecipe recipe;
        recipe.Width = 16;
        recipe.Height = 16;
        recipe.Components = 4;
        recipe.InSpace = JCS_CMYK;
        recipe.Quality = 100;
        recipe.Pixel = [&](int, int, uint8_t* px) { Uniform(c.Cmyk, px); };
        TLoad load;
        load.Read(EncodeJpeg(recipe));
        EXPECT_FALSE(load.Aborting);
        EXPECT_EQ(load.Params.JPEG_ColorSpace, ioJPEG_CMYK);
        EXPECT_EQ(load.Params.SamplesPerPixel, 4);
        EXPECT_EQ(load.Pixel(0, 0), c.Expected);
        EXPECT_EQ(load.Pixel(15, 15), c.Expected);
    }
}

TEST(ReadJPegStream, YcckIsConvertedAsCmyk) {
    TJpegRecipe recipe;
    recipe.Width = 16;
    recipe.Height = 16;
    recipe.Components = 4;
    recipe.InSpace = JCS_CMYK;
    recipe.FileSpace = JCS_YCCK;
    recipe.Quality = 100;
    recipe.Pixel = [](int, int, uint8_t* px) { Uniform({0, 255, 255, 255}, px); };
    TLoad load;
    load.Read(EncodeJpeg(recipe));
    EXPECT_FALSE(load.Aborting);
    EXPECT_EQ(load.Params.JPEG_ColorSpace, ioJPEG_YCbCrK);
    EXPECT_EQ(load.Params.SamplesPerPixel, 4);
    // The colour transform rounds: within 2 of red 0, green 255, blue 255.
    const TRGB c = load.Pixel(8, 8);
    EXPECT_LE(c.r, 2);
    EXPECT_GE(c.g, 253);
    EXPECT_GE(c.b, 253);
}

TEST(ReadJPegStream, UnknownColourSpaceKeepsItsComponents) {
    // Two components: a colour space the library does not know (its encoder writes no more than four).
    for (int components : {2}) {
        TJpegRecipe recipe;
        recipe.Width = 16;
        recipe.Height = 8;
        recipe.Components = components;
        recipe.InSpace = JCS_UNKNOWN;
        recipe.Quality = 100;
        recipe.Pixel = [components](int, int, uint8_t* px) {
            for (int c = 0; c < components; ++c) px[c] = uint8_t(40 * (c + 1));
        };
        TLoad load;
        load.Params.JPEG_ColorSpace = ioJPEG_CMYK;
        load.Params.SamplesPerPixel = 7;
        load.Read(EncodeJpeg(recipe));
        EXPECT_FALSE(load.Aborting) << components;
        EXPECT_EQ(load.Params.JPEG_ColorSpace, ioJPEG_CMYK);
        EXPECT_EQ(load.Params.SamplesPerPixel, 7);
        const TRGB c = load.Pixel(15, 7);
        EXPECT_EQ(c.b, 40);
        EXPECT_EQ(c.g, 80);
        EXPECT_EQ(c.r, components > 2 ? 120 : 0);
    }
}

TEST(ReadJPegStream, FileBackedImageGetsTheSamePixels) {
    // Rows of a file-backed image are mapped one at a time.
    for (bool cmyk : {false, true}) {
        TJpegRecipe recipe;
        if (cmyk) {
            recipe.Components = 4;
            recipe.InSpace = JCS_CMYK;
        }
        const TBytes file = EncodeJpeg(recipe);
        TLoad memory;
        memory.Read(file);
        TLoad mapped;
        mapped.Bitmap.SetLocation(ieFile);
        mapped.Bitmap.SetFileThreshold(1);
        mapped.Read(file);
        EXPECT_FALSE(mapped.Aborting);
        EXPECT_EQ(mapped.Bitmap.GetLocation(), ieFile);
        for (int y = 0; y < 48; ++y) {
            TBytes row(mapped.Bitmap.GetScanLine(y), mapped.Bitmap.GetScanLine(y) + 64 * 3);
            ASSERT_EQ(0, std::memcmp(row.data(), memory.Bitmap.GetScanLine(y), row.size())) << "row " << y;
        }
    }
}

// ---- markers

TEST(ReadJPegStream, CapturesCommentAndApplicationMarkers) {
    const std::string exif("Exif\0\0MM\0*", 10);
    const std::string jfxx("JFXX\0\x10", 6);
    TJpegRecipe recipe;
    recipe.Markers = {{JPEG_COM, "a comment"},
                      {JPEG_APP0 + 1, exif},
                      {JPEG_APP0, jfxx},
                      {JPEG_APP0 + 15, std::string(3000, 'z')},
                      {JPEG_APP0 + 13, "Photoshop 3.0"}};
    TLoad load;
    load.Params.JPEG_MarkerList->AddMarker(0xE9, "old", 3);
    load.Read(EncodeJpeg(recipe));
    EXPECT_FALSE(load.Aborting);
    const TIEMarkerList& list = *load.Params.JPEG_MarkerList;
    // The leading JFIF APP0 is not listed; the extension APP0 later on is.
    ASSERT_EQ(list.GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.GetMarkerType(i), recipe.Markers[size_t(i)].Code) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.GetMarkerData(i)), list.GetMarkerLength(i)),
                  recipe.Markers[size_t(i)].Data)
            << i;
    }
    EXPECT_EQ(list.IndexOf(0xE1), 1);
    EXPECT_EQ(list.IndexOf(0xED), 4);
}

TEST(ReadJPegStream, LeadingApp0OnlyIsSkipped) {
    TJpegRecipe recipe;
    recipe.JFIF = false;
    recipe.Markers = {{JPEG_APP0 + 1, "first"}, {JPEG_APP0, "second"}};
    TLoad load;
    load.Read(EncodeJpeg(recipe), true);
    const TIEMarkerList& list = *load.Params.JPEG_MarkerList;
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetMarkerType(0), 0xE1);
    EXPECT_EQ(list.GetMarkerType(1), 0xE0);
    EXPECT_EQ(list.GetMarkerLength(1), 6);

    // Without JFIF a leading APP0 of anyone's is still the first marker: skipped.
    recipe.Markers = {{JPEG_APP0, "own"}, {JPEG_COM, "c"}};
    TLoad own;
    own.Read(EncodeJpeg(recipe), true);
    ASSERT_EQ(own.Params.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(own.Params.JPEG_MarkerList->GetMarkerType(0), JPEG_COM);
}

// ---- parameters only, progress, abort

TEST(ReadJPegStream, ParametersOnlyLeavesTheImageAlone) {
    TJpegRecipe recipe;
    recipe.Width = 333;
    recipe.Height = 111;
    recipe.Progressive = true;
    recipe.Markers = {{JPEG_COM, "note"}};
    TLoad load;
    load.Bitmap.Allocate(5, 4, ie8g);
    load.Bitmap.Fill(77);
    load.Params.JPEG_Scale = ioJPEG_QUARTER;
    load.Read(EncodeJpeg(recipe), true);
    EXPECT_FALSE(load.Aborting);
    EXPECT_EQ(load.Params.Width, 84);
    EXPECT_EQ(load.Params.Height, 28);
    EXPECT_EQ(load.Params.JPEG_OriginalWidth, 333);
    EXPECT_TRUE(load.Params.JPEG_Progressive);
    EXPECT_EQ(load.Params.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(load.Bitmap.GetWidth(), 5);
    EXPECT_EQ(load.Bitmap.GetPixelFormat(), ie8g);
    EXPECT_EQ(load.Bitmap.GetPixels_ie8(4, 3), 77);
    EXPECT_TRUE(load.Percentages.empty());
}

// A large baseline image read with no progress event is decoded in bands side by side; the
// image, the record and the flags are those of the one decoder a progress event keeps, also for
// a cut file and one whose entropy-coded data are damaged, whose bands are given up.
TEST(ReadJPegStream, BandsSideBySideGiveTheOneDecodersImage) {
    struct TCase {
        const char* Name;
        int Components, LumaH, LumaV;
        J_COLOR_SPACE Space;
        // Bytes kept of the file (0: all) and a byte flipped in its data (0: none), in percent.
        int KeepPercent, FlipPercent;
    };
    const TCase cases[] = {
        {"4:2:0", 3, 2, 2, JCS_RGB, 0, 0},      {"4:2:2", 3, 2, 1, JCS_RGB, 0, 0}, {"4:4:4", 3, 1, 1, JCS_RGB, 0, 0},
        {"gray", 1, 0, 0, JCS_GRAYSCALE, 0, 0}, {"cut", 3, 2, 2, JCS_RGB, 70, 0},  {"damaged", 3, 2, 2, JCS_RGB, 0, 60},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegRecipe recipe;
        // Odd sizes of over 4 megapixels, so that the bands' ends fall inside row groups.
        recipe.Width = 2049;
        recipe.Height = 2051;
        recipe.Components = c.Components;
        recipe.InSpace = c.Space;
        recipe.LumaH = c.LumaH;
        recipe.LumaV = c.LumaV;
        TBytes file = EncodeJpeg(recipe);
        if (c.KeepPercent) file.resize(file.size() * size_t(c.KeepPercent) / 100);
        if (c.FlipPercent) file[file.size() * size_t(c.FlipPercent) / 100] ^= 0x5A;
        TLoad banded, single;
        banded.Progress.ProgressEvent = nullptr;
        banded.Read(file);
        single.Read(file);
        ASSERT_FALSE(single.Aborting);
        EXPECT_EQ(banded.Aborting, single.Aborting);
        EXPECT_EQ(banded.Truncated, single.Truncated);
        EXPECT_EQ(banded.Truncated, c.KeepPercent != 0);
        EXPECT_EQ(banded.Params.JPEG_WarningTot, single.Params.JPEG_WarningTot);
        EXPECT_EQ(banded.Params.JPEG_WarningCode, single.Params.JPEG_WarningCode);
        EXPECT_EQ(banded.Progress.Done, single.Progress.Done);
        ASSERT_EQ(banded.Bitmap.GetHeight(), single.Bitmap.GetHeight());
        const size_t len = size_t(single.Bitmap.GetRowLen());
        for (int y = 0; y < single.Bitmap.GetHeight(); ++y)
            ASSERT_EQ(0, std::memcmp(banded.Bitmap.GetScanLine(y), single.Bitmap.GetScanLine(y), len)) << "row " << y;
        if (!c.KeepPercent && !c.FlipPercent) single.ExpectPixels(ReferenceDecode(file));
    }
}

TEST(ReadJPegStream, ReportsProgressPerRow) {
    TJpegRecipe recipe;
    recipe.Height = 40;
    TLoad load;
    load.Read(EncodeJpeg(recipe));
    EXPECT_FALSE(load.Aborting);
    EXPECT_DOUBLE_EQ(load.Progress.PerUnit, 100.0 / 40);
    EXPECT_EQ(load.Progress.Done, 40);
    ASSERT_FALSE(load.Percentages.empty());
    for (size_t i = 1; i < load.Percentages.size(); ++i) EXPECT_LE(load.Percentages[i - 1], load.Percentages[i]);
    EXPECT_EQ(load.Percentages.back(), 100);
    // One call per row, with the truncated percentage of the rows done, also when the library
    // hands over several rows at once.
    ASSERT_EQ(load.Percentages.size(), 40u);
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(load.Percentages[i], int(double(i + 1) * (100.0 / 40))) << i;
}

// A progressive file is read whole, scan after scan, before its first row: that phase reports the
// share of the input taken and hears the abort flag, so a large one neither freezes the window
// nor ignores Esc until its rows begin.
TEST(ReadJPegStream, ProgressiveInputReportsAndHearsTheAbortFlag) {
    const TBytes file = ProgressiveJpeg(256, 256);
    TLoad whole;
    std::vector<int> beforeRows;
    whole.Progress.ProgressEvent = [&](void*, int per) {
        whole.Percentages.push_back(per);
        if (whole.Progress.Done == 0 && whole.Bitmap.GetWidth() == 0) beforeRows.push_back(per);
    };
    whole.Read(file);
    EXPECT_FALSE(whole.Aborting);
    ASSERT_GT(beforeRows.size(), 4u); // several scans, each reported
    EXPECT_TRUE(std::is_sorted(beforeRows.begin(), beforeRows.end()));
    EXPECT_LE(beforeRows.back(), 100);
    EXPECT_EQ(whole.Progress.Done, 256);

    TLoad stopped;
    int calls = 0;
    stopped.Progress.ProgressEvent = [&](void*, int) { stopped.Aborting = ++calls == 3; };
    stopped.Read(file);
    EXPECT_TRUE(stopped.Aborting);
    EXPECT_EQ(calls, 3); // nothing more after the abort
    EXPECT_EQ(stopped.Progress.Done, 0);
}

TEST(ReadJPegStream, AbortFromTheProgressEventStopsTheRows) {
    TJpegRecipe recipe;
    recipe.Height = 200;
    const TBytes file = EncodeJpeg(recipe);
    TLoad load;
    load.Progress.ProgressEvent = [&load](void*, int per) {
        load.Percentages.push_back(per);
        load.Aborting = true;
    };
    load.Read(file);
    EXPECT_TRUE(load.Aborting);
    EXPECT_EQ(load.Percentages.size(), 1u);
    EXPECT_LT(load.Progress.Done, 200);
    // The rows decoded so far are there.
    const TReference ref = ReferenceDecode(file);
    EXPECT_EQ(0, std::memcmp(load.Bitmap.GetScanLine(0), ref.Pixels.data(), 64 * 3));
}

TEST(ReadJPegStream, WithoutAnAbortFlag) {
    TIOParamsVals params;
    TIEBitmap bitmap;
    TProgressRec progress;
    const TBytes file = EncodeJpeg({});
    TMemoryStream good(file.data(), int64_t(file.size()));
    ReadJPegStream(good, bitmap, params, progress, false);
    EXPECT_EQ(bitmap.GetWidth(), 64);
    TMemoryStream bad(file.data(), 300);
    ReadJPegStream(bad, bitmap, params, progress, false);
    TMemoryStream none;
    ReadJPegStream(none, bitmap, params, progress, false);
}

// ---- damaged files

TEST(ReadJPegStream, CutInTheEntropyDataLoadsWithWarnings) {
    TJpegRecipe recipe;
    recipe.Width = 256;
    recipe.Height = 256;
    const TBytes full = EncodeJpeg(recipe);
    const TBytes cut(full.begin(), full.begin() + std::ptrdiff_t(full.size() * 6 / 10));
    TLoad load;
    load.Read(cut);
    EXPECT_FALSE(load.Aborting);
    EXPECT_EQ(load.Progress.Done, 256);
    EXPECT_GE(load.Params.JPEG_WarningTot, 1);
    EXPECT_NE(load.Params.JPEG_WarningCode, 0);
    // What the data held is decoded as in the whole file.
    const TReference ref = ReferenceDecode(full);
    EXPECT_EQ(0, std::memcmp(load.Bitmap.GetScanLine(8), &ref.Pixels[8 * 256 * 3], 256 * 3));

    // A clean file counts no warning.
    TLoad clean;
    clean.Params.JPEG_WarningTot = 9;
    clean.Read(full);
    EXPECT_EQ(clean.Params.JPEG_WarningTot, 0);
    EXPECT_EQ(clean.Params.JPEG_WarningCode, 0);
}

TEST(ReadJPegStream, EndOfDataBeforeTheEndMarkerIsReportedAsTruncation) {
    struct TCase {
        const char* Name;
        bool Progressive;
        bool Arithmetic;
        int KeepPercent; // of the file; above 100 adds bytes after the end marker
        bool Preview;
        bool Truncated;
    };
    const TCase cases[] = {
        {"baseline whole", false, false, 100, false, false},
        {"baseline with bytes after the end marker", false, false, 110, false, false},
        {"baseline cut", false, false, 60, false, true},
        {"progressive whole", true, false, 100, false, false},
        {"progressive cut", true, false, 60, false, true},
        {"arithmetic cut", false, true, 60, false, true},
        // The parameters of a multi-scan file need every scan read: the cut is met there too.
        {"progressive cut, parameters only", true, false, 60, true, true},
        {"baseline whole, parameters only", false, false, 100, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegRecipe recipe;
        recipe.Width = 256;
        recipe.Height = 128;
        recipe.Progressive = c.Progressive;
        recipe.Arithmetic = c.Arithmetic;
        TBytes file = EncodeJpeg(recipe);
        file.resize(file.size() * size_t(c.KeepPercent) / 100, 0x55);
        TLoad load;
        load.Read(file, c.Preview);
        EXPECT_FALSE(load.Aborting);
        EXPECT_EQ(load.Truncated, c.Truncated);
        if (!c.Preview) {
            EXPECT_EQ(load.Progress.Done, 128);
        }
    }
}

TEST(ReadJPegStream, CorruptHeaderAbortsButKeepsTheMarkers) {
    TJpegRecipe recipe;
    recipe.Markers = {{JPEG_COM, "before the frame"}};
    TBytes file = EncodeJpeg(recipe);
    file[FindSof(file) + 4] = 12; // a precision this library does not decode
    TLoad load;
    load.Read(file);
    EXPECT_TRUE(load.Aborting);
    EXPECT_EQ(load.Bitmap.GetPixelFormat(), ienull);
    ASSERT_EQ(load.Params.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(load.Params.JPEG_MarkerList->GetMarkerType(0), JPEG_COM);
}

TEST(ReadJPegStream, DamagedStreamsAbort) {
    const TBytes good = EncodeJpeg({});
    TBytes badHuffman = good;
    // Garble the first Huffman table's counts so that it is invalid.
    for (size_t i = 0; i + 1 < badHuffman.size(); ++i)
        if (badHuffman[i] == 0xFF && badHuffman[i + 1] == 0xC4) {
            for (size_t j = i + 5; j < i + 21; ++j) badHuffman[j] = 0xFF;
            break;
        }
    const TBytes cases[] = {
        TBytes{},                                 // nothing
        TBytes{0xFF, 0xD8, 0xFF},                 // the start only
        TBytes(good.begin(), good.begin() + 200), // ends inside the header
        badHuffman,
    };
    for (const TBytes& file : cases) {
        TLoad load;
        load.Read(file);
        EXPECT_TRUE(load.Aborting) << file.size();
    }
}

TEST(ReadJPegStream, HugeFrameInATinyFileIsRefusedBeforeAllocating) {
    // A frame header claiming 65500 x 65500 (12 GB decoded) in front of a few hundred bytes.
    for (auto [progressive, arithmetic] : {std::pair{false, false}, {true, false}, {false, true}}) {
        TJpegRecipe recipe;
        recipe.Progressive = progressive;
        recipe.Arithmetic = arithmetic;
        TBytes file = EncodeJpeg(recipe);
        SetFrameSize(file, 65500, 65500);
        TLoad load;
        load.Read(file);
        EXPECT_TRUE(load.Aborting) << progressive << arithmetic;
        EXPECT_EQ(load.Bitmap.GetPixelFormat(), ienull);
        EXPECT_EQ(load.Params.JPEG_OriginalWidth, 65500);

        // Reading the parameters of a single-scan file allocates nothing large: it succeeds.
        TLoad params;
        params.Read(file, true);
        EXPECT_EQ(params.Aborting, progressive) << progressive << arithmetic;
        if (!progressive) {
            EXPECT_EQ(params.Params.Width, 65500);
        }
    }
}

// Every scan of a multi-scan file costs a pass over all its coefficients: a file repeating its
// last scan past any encoder's count is refused, one just below the bound still loads.
TEST(ReadJPegStream, ScanCountIsBounded) {
    const TBytes file = ProgressiveJpeg(16, 16);
    std::vector<size_t> sos;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) sos.push_back(i);
    ASSERT_GT(sos.size(), 1u);
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    const TBytes lastScan(file.begin() + std::ptrdiff_t(sos.back()), file.end() - 2);
    for (auto [scans, aborts] : {std::pair{kJpegMaxScans, false}, {kJpegMaxScans + 1, true}}) {
        TBytes many(file.begin(), file.end() - 2);
        for (size_t n = sos.size(); n < size_t(scans); ++n) many.insert(many.end(), lastScan.begin(), lastScan.end());
        many.insert(many.end(), {0xFF, JPEG_EOI});
        TLoad load;
        load.Read(many);
        EXPECT_EQ(load.Aborting, aborts) << scans;
        EXPECT_EQ(load.Bitmap.GetPixelFormat(), aborts ? ienull : ie24RGB) << scans;
    }
}

// The scans' block passes add up, each scan once however often the library looks in, against a
// budget that the bytes taken from the source so far earn. The monitor is driven here as the
// library drives it: each case allows exactly four scans of a quarter of its budget.
TEST(ReadJPegStream, BlockPassesAreBoundedByTheDataRead) {
    struct TCase {
        const char* Name;
        int64_t BytesConsumed;
        int64_t Budget;
    };
    const TCase cases[] = {
        {"no data yet", 0, kJpegFreeBlockVisits},
        {"1 MiB read", int64_t(1) << 20, kJpegFreeBlockVisits + (int64_t(1) << 20) * kJpegBlockVisitsPerByte},
        {"more than any budget", int64_t(1) << 40, kJpegMaxBlockVisits},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegErrorMgr err{};
        bool aborting = false;
        JpegInitErrorMgr(err, &aborting);
        jpeg_decompress_struct cinfo{};
        cinfo.err = &err.pub;
        jpeg_create_decompress(&cinfo);
        TMemoryStream none;
        auto source = std::make_unique<TJpegSourceMgr>();
        JOCTET buffer[kJpegSourceBufferMin];
        JpegInitSourceMgr(*source, none, buffer, sizeof buffer, &aborting, nullptr);
        // Bytes still in the buffer are not consumed yet.
        source->BytesRead = c.BytesConsumed + 1000;
        source->pub.bytes_in_buffer = 1000;
        TJpegProgressMgr monitor;
        JpegInitProgressMgr(monitor, source.get());
        cinfo.progress = &monitor.pub;
        EXPECT_EQ(JpegBlockVisitBudget(monitor), c.Budget);

        jpeg_component_info comp{};
        comp.width_in_blocks = JDIMENSION(c.Budget / 4);
        comp.height_in_blocks = 1;
        cinfo.comps_in_scan = 1;
        cinfo.cur_comp_info[0] = &comp;
        auto look = [&cinfo](int scan) {
            cinfo.input_scan_number = scan;
            JpegCall(&cinfo, [](j_decompress_ptr d, void*) {
                d->progress->progress_monitor(reinterpret_cast<j_common_ptr>(d));
            });
        };
        for (int scan = 1; scan <= 4; ++scan) {
            EXPECT_NO_THROW(look(scan)) << scan;
            EXPECT_NO_THROW(look(scan)) << scan; // the same scan again: no new pass
        }
        EXPECT_EQ(monitor.BlockVisits, c.Budget);
        EXPECT_FALSE(aborting);
        EXPECT_THROW(look(5), EIEJpegException);
        EXPECT_TRUE(aborting);
        jpeg_destroy_decompress(&cinfo);
    }
}

// A multi-scan frame whose coefficient buffers pass the library's memory bound is refused before
// they are allocated, even when the stream is long enough to vouch for the frame.
TEST(ReadJPegStream, LibraryMemoryIsBounded) {
    TJpegRecipe recipe;
    recipe.Progressive = true;
    TBytes file = EncodeJpeg(recipe);
    // 40000 x 40000 with 2 x 2 chroma: 37.5 million blocks, 4.8 GB of coefficients.
    SetFrameSize(file, 40000, 40000);
    file.resize(file.size() + (size_t(5000) * 5000) / 8 + 1024, 0);
    for (bool preview : {true, false}) {
        TLoad load;
        load.Read(file, preview);
        EXPECT_TRUE(load.Aborting) << preview;
        EXPECT_EQ(load.Bitmap.GetPixelFormat(), ienull) << preview;
        EXPECT_EQ(load.Params.JPEG_OriginalWidth, 40000);
    }
}

// ---- files made by hand: a frame whose data the test decides

void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TBytes Segment(uint8_t marker, const TBytes& payload) {
    const size_t len = payload.size() + 2;
    TBytes s{0xFF, marker, uint8_t(len >> 8), uint8_t(len)};
    Append(s, payload);
    return s;
}

// One grey component of width x height, one quantisation table, DC and AC Huffman tables 0 of
// a single one-bit code each (symbol 0: a DC difference of 0, an end of band).
TBytes HandFrame(uint8_t sof, int width, int height) {
    TBytes f{0xFF, 0xD8};
    TBytes dqt{0x00};
    dqt.insert(dqt.end(), 64, 1);
    Append(f, Segment(0xDB, dqt));
    Append(
        f,
        Segment(sof, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0}));
    for (uint8_t table : {0x00, 0x10}) {
        TBytes dht{table, 1};
        dht.insert(dht.end(), 15, 0);
        dht.push_back(0);
        Append(f, Segment(0xC4, dht));
    }
    return f;
}

TBytes ScanHeader(uint8_t ss, uint8_t se) { return Segment(0xDA, {1, 1, 0x00, ss, se, 0x00}); }

const TBytes kEOI{0xFF, JPEG_EOI};

// A frame past the size that needs no vouching is accepted on the entropy-coded bytes before its
// end of image (or the end of the stream) only. With the image cap set low, an accepted frame
// goes on to allocate the image and ends in the out-of-memory error; a refused one aborts at
// once without allocating anything.
TEST(ReadJPegStream, LargeFrameIsVouchedForByItsDataBeforeTheEndOfImage) {
    const TImageCap cap(int64_t(1) << 20);
    // 32000 x 32000: 16 million blocks, which need 2 million bytes at one bit each.
    const TBytes head = Concat(HandFrame(0xC0, 32000, 32000), ScanHeader(0, 63));
    const TBytes zeros(size_t(2) << 20, 0);
    TBytes comments;
    while (comments.size() < zeros.size()) Append(comments, Segment(JPEG_COM, TBytes(65533, 0)));
    struct TCase {
        const char* Name;
        TBytes Data;
        TIOJPEGScale Scale;
        bool Accepted;
    };
    // Decoded at 1/8 the image needs only 48 MB, but every block is decoded all the same.
    const TCase cases[] = {
        {"end of image at once, then 2 MB of zeros", Concat(kEOI, zeros), ioJPEG_FULLSIZE, false},
        {"the same, decoded at 1/8", Concat(kEOI, zeros), ioJPEG_EIGHTH, false},
        {"2 MB of comment segments before the end of image", Concat(comments, kEOI), ioJPEG_FULLSIZE, false},
        {"2 MB of zeros before the end of image", Concat(zeros, kEOI), ioJPEG_FULLSIZE, true},
        {"the same, decoded at 1/8", Concat(zeros, kEOI), ioJPEG_EIGHTH, true},
        {"2 MB of zeros and no end of image", zeros, ioJPEG_FULLSIZE, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLoad load;
        load.Params.JPEG_Scale = c.Scale;
        if (c.Accepted)
            EXPECT_THROW(load.Read(Concat(head, c.Data)), EIEOutOfMemory);
        else
            EXPECT_NO_THROW(load.Read(Concat(head, c.Data)));
        EXPECT_TRUE(load.Aborting);
        EXPECT_EQ(load.Bitmap.GetWidth(), 0);
        EXPECT_EQ(load.Params.JPEG_OriginalWidth, 32000);
    }
}

// The counter walks the bytes after a scan header as the decoder meets them.
TEST(JpegSourceBufferSize, AsLargeAsTheBytesLeftWithinItsBounds) {
    const struct {
        int64_t Left;
        size_t Size;
    } cases[] = {{-1, kJpegSourceBufferMin},
                 {0, kJpegSourceBufferMin},
                 {291, kJpegSourceBufferMin},
                 {5000, 5000},
                 {int64_t(kJpegSourceBufferSize), kJpegSourceBufferSize},
                 {int64_t(kJpegSourceBufferSize) + 1, kJpegSourceBufferSize},
                 {INT64_MAX, kJpegSourceBufferSize}};
    for (const auto& c : cases) EXPECT_EQ(JpegSourceBufferSize(c.Left), c.Size) << c.Left;
}

TEST(JpegCountEntropyBytes, CountsScanDataUpToTheEndOfImage) {
    struct TCase {
        const char* Name;
        TBytes Bytes;
        int64_t Enough;
        int64_t Count;
    };
    const TCase cases[] = {
        {"data, end of image, then more", {0x11, 0x22, 0xFF, 0xD9, 0x33, 0x44}, 100, 2},
        {"a stuffed zero is a data byte", {0x11, 0xFF, 0x00, 0x22}, 100, 4},
        {"restart markers count nothing", {0x11, 0xFF, 0xD0, 0x22, 0xFF, 0xD7, 0x33}, 100, 3},
        {"fill bytes before a marker", {0x11, 0xFF, 0xFF, 0xFF, 0xD9, 0x22}, 100, 1},
        {"a table between scans is skipped by its length, the next scan counts",
         {0x11, 0xFF, 0xC4, 0x00, 0x06, 0xFF, 0xD9, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x03, 0x01, 0x22, 0x33, 0xFF, 0xD9},
         100,
         3},
        {"stray bytes between segments count nothing",
         {0x11, 0xFF, 0xFE, 0x00, 0x02, 0x55, 0x66, 0xFF, 0x00, 0xFF, 0xD9},
         100,
         1},
        {"a segment shorter than its length field ends the count", {0x11, 0xFF, 0xC4, 0x00, 0x01, 0x22}, 100, 1},
        {"a second start of image ends the count", {0x11, 0xFF, 0xD8, 0x22}, 100, 1},
        {"no end of image: up to the end of the stream", {0x11, 0x22, 0x33}, 100, 3},
        {"the count stops once it is enough", {0x11, 0x22, 0x33, 0x44, 0x55}, 2, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first two bytes sit in the library's buffer, the rest is still in the stream.
        const size_t inBuffer = std::min<size_t>(2, c.Bytes.size());
        TMemoryStream stream(c.Bytes.data() + inBuffer, int64_t(c.Bytes.size() - inBuffer));
        bool aborting = false;
        auto source = std::make_unique<TJpegSourceMgr>();
        JOCTET buffer[kJpegSourceBufferMin];
        JpegInitSourceMgr(*source, stream, buffer, sizeof buffer, &aborting, nullptr);
        std::memcpy(source->Buffer, c.Bytes.data(), inBuffer);
        source->pub.next_input_byte = source->Buffer;
        source->pub.bytes_in_buffer = inBuffer;
        EXPECT_EQ(JpegCountEntropyBytes(*source, c.Enough), c.Count);
        EXPECT_EQ(stream.GetPosition(), 0);
        EXPECT_FALSE(source->StreamError);
    }
}

// A 6.5 KB file whose 7326 x 7326 frame (just below the size that needs vouching) is followed by
// 639 scans of one band each and no data: every scan is a pass over 839,056 blocks for nothing.
// The passes the few bytes pay for run out long before the last scan; the image is never
// allocated.
TEST(ReadJPegStream, ManyCheapScansEndWithinTheirBudget) {
    TBytes file = HandFrame(0xC2, 7326, 7326);
    for (int i = 0; i < 639; ++i) Append(file, ScanHeader(1, 63));
    Append(file, kEOI);
    ASSERT_LT(file.size(), 6600u);
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        TLoad load;
        load.Read(file, preview);
        EXPECT_TRUE(load.Aborting);
        EXPECT_EQ(load.Bitmap.GetPixelFormat(), ienull);
        EXPECT_TRUE(load.Params.JPEG_Progressive);
    }
}

// ---- out of memory: the platform's failure, raised to the caller after the cleanup

TEST(ReadJPegStream, ImageBeyondTheMemoryCapRaisesOutOfMemory) {
    TJpegRecipe recipe;
    recipe.Width = 300;
    recipe.Height = 300;
    recipe.Markers = {{JPEG_COM, "kept"}};
    const TBytes file = EncodeJpeg(recipe);
    const TImageCap cap(100000); // the image needs 270,000 bytes
    TLoad load;
    EXPECT_THROW(load.Read(file), EIEOutOfMemory);
    EXPECT_TRUE(load.Aborting);
    EXPECT_EQ(load.Bitmap.GetWidth(), 0);
    // The closing steps ran: the markers are there.
    ASSERT_EQ(load.Params.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(load.Params.Width, 300);
    // The parameters alone need no image.
    TLoad params;
    EXPECT_NO_THROW(params.Read(file, true));
    EXPECT_FALSE(params.Aborting);
}

TEST(ReadJPegStream, ErrorAfterTheLastRowIsIgnored) {
    // An invalid Huffman table between the scan and the end of image: read only when finishing.
    const TBytes good = EncodeJpeg({});
    ASSERT_EQ(good[good.size() - 2], 0xFF);
    ASSERT_EQ(good[good.size() - 1], JPEG_EOI);
    TBytes dht{0xFF, 0xC4, 0x00, 0x13, 0x00};
    dht.insert(dht.end(), 16, 0xFF); // code counts adding up to far more than 256
    TBytes file(good.begin(), good.end() - 2);
    file.insert(file.end(), dht.begin(), dht.end());
    file.insert(file.end(), {0xFF, JPEG_EOI});
    TLoad load;
    load.Read(file);
    EXPECT_FALSE(load.Aborting);
    load.ExpectPixels(ReferenceDecode(good));
}

TEST(EIEJpegException, CarriesTheReadersMessage) { EXPECT_STREQ(EIEJpegException().what(), "Jpeg corrupted file"); }

// A stream whose reads raise after the first two blocks.
template <class TError>
class TFailingStream : public TMemoryStream {
public:
    TFailingStream(const TBytes& file, TError error)
        : TMemoryStream(file.data(), int64_t(file.size())), fError(std::move(error)) {}
    int64_t Read(void* buffer, int64_t count) override {
        if (++fReads > 2) throw fError;
        return TMemoryStream::Read(buffer, std::min<int64_t>(count, 1000));
    }

private:
    TError fError;
    int fReads = 0;
};

// Raised inside the library's call for more data: kept across its error exit and raised again
// once it is cleaned up, whatever the stream raised.
TEST(ReadJPegStream, StreamFailureReachesTheCaller) {
    TJpegRecipe recipe;
    recipe.Width = 300;
    recipe.Height = 300;
    const TBytes file = EncodeJpeg(recipe);
    {
        TLoad load;
        TFailingStream stream(file, EStreamError("Stream read error"));
        EXPECT_THROW(ReadJPegStream(stream, load.Bitmap, load.Params, load.Progress, false), EStreamError);
        EXPECT_TRUE(load.Aborting);
    }
    {
        TLoad load;
        TFailingStream stream(file, EIEOutOfMemory("Not enough memory for the read"));
        EXPECT_THROW(ReadJPegStream(stream, load.Bitmap, load.Params, load.Progress, false), EIEOutOfMemory);
        EXPECT_TRUE(load.Aborting);
    }
}

// ---- the quality estimate

namespace {

// Table 0 of the first DQT segment in natural order, or empty.
std::vector<uint16_t> LuminanceTable(const std::vector<uint8_t>& f) {
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (size_t i = 2; i + 4 < f.size();) {
        if (f[i] != 0xFF) return {};
        const int marker = f[i + 1];
        const size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        if (marker == 0xDA) return {};
        if (marker == 0xDB) {
            size_t p = i + 4;
            while (p < i + 2 + len && p < f.size()) {
                const int pq = f[p] >> 4, tq = f[p] & 15;
                const size_t n = pq ? 128 : 64;
                if (p + 1 + n > f.size()) return {};
                if (tq == 0) {
                    std::vector<uint16_t> t(64);
                    for (int k = 0; k < 64; ++k)
                        t[size_t(kZigzag[k])] = pq ? uint16_t(f[p + 1 + 2 * size_t(k)] << 8 | f[p + 2 + 2 * size_t(k)])
                                                   : f[p + 1 + size_t(k)];
                    return t;
                }
                p += 1 + n;
            }
        }
        i += 2 + len;
    }
    return {};
}

} // namespace

TEST(JpegQuality, EstimatedFromTheLuminanceTable) {
    for (int q : {10, 25, 50, 75, 90, 95, 100}) {
        TJpegRecipe recipe;
        recipe.Quality = q;
        const TBytes file = EncodeJpeg(recipe);
        TMemoryStream s(file.data(), int64_t(file.size()));
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool abort = false;
        TProgressRec progress;
        progress.AbortFlag = &abort;
        ReadJPegStream(s, bitmap, params, progress, true);
        EXPECT_EQ(params.JPEG_Quality, q);
    }
}

int QualityOf(const TJpegRecipe& recipe) {
    const TBytes file = EncodeJpeg(recipe);
    TMemoryStream s(file.data(), int64_t(file.size()));
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool abort = false;
    TProgressRec progress;
    progress.AbortFlag = &abort;
    ReadJPegStream(s, bitmap, params, progress, true);
    return params.JPEG_Quality;
}

// Every setting of a libjpeg-style encoder comes back: colour (two tables) and gray (one), held
// to baseline tables or not (cjpeg's default, 16-bit values below about quality 25).
TEST(JpegQuality, EverySettingComesBackFromBothTables) {
    for (int components : {3, 1})
        for (bool baseline : {true, false})
            for (int q = 1; q <= 100; ++q) {
                TJpegRecipe recipe;
                recipe.Width = recipe.Height = 8;
                recipe.Components = components;
                recipe.InSpace = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
                recipe.Baseline = baseline;
                recipe.Quality = q;
                EXPECT_EQ(QualityOf(recipe), q) << components << " components, baseline " << baseline;
            }
}

// What ImageMagick 6.9.11 (identify -format %Q) gives for the sample files, camera files among
// them, whose tables are no scaled standard tables.
TEST(JpegQuality, SamplesGiveImageMagicksEstimate) {
    namespace fs = std::filesystem;
    const fs::path corpus = CORVANE_CORPUS_DIR;
    if (!fs::exists(corpus / "jpeg/exif-samples")) GTEST_SKIP() << "no sample JPEGs beside the project";
    const std::pair<const char*, int> cases[] = {
        {"jpeg/exif-samples/BlueSquare.jpg", 78},
        {"jpeg/exif-samples/Canon_40D.jpg", 65},
        {"jpeg/exif-samples/Canon_PowerShot_S40.jpg", 75},
        {"jpeg/exif-samples/Kodak_CX7530.jpg", 76},
        {"jpeg/exif-samples/Nikon_D70.jpg", 78},
        {"jpeg/exif-samples/Olympus_C8080WZ.jpg", 52},
        {"jpeg/exif-samples/Pentax_K10D.jpg", 58},
        {"jpeg/exif-samples/Samsung_Digimax_i50_MP3.jpg", 57},
        {"jpeg/exif-samples/fujifilm-dx10.jpg", 56},
        {"jpeg/exif-samples/long_description.jpg", 54},
        {"jpeg/exif-samples/nikon-e950.jpg", 92},
        {"jpeg/exif-samples/portrait_8.jpg", 93},
        {"jpeg/exif-samples/sony-d700.jpg", 75},
        {"jpeg/generated/cjpeg-gray.jpg", 75},
        {"jpeg/generated/cjpeg-progressive.jpg", 85},
        {"jpeg/image-rs/test.jpg", 2},
        {"jpeg/pillow/hopper.jpg", 88},
        {"jpeg/pillow/hopper_gray.jpg", 88},
        {"jpeg/pillow/iptc.jpg", 50},
        {"jpeg/pillow/pil_sample_rgb.jpg", 99},
        {"jpeg/serenity-jpgsuite/chroma-quartered-lena.jpg", 90},
    };
    for (const auto& [rel, want] : cases) {
        std::ifstream in(corpus / rel, std::ios::binary);
        if (!in) continue;
        const TBytes bytes((std::istreambuf_iterator<char>(in)), {});
        TMemoryStream s(bytes.data(), int64_t(bytes.size()));
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool abort = false;
        TProgressRec progress;
        progress.AbortFlag = &abort;
        ReadJPegStream(s, bitmap, params, progress, true);
        EXPECT_EQ(params.JPEG_Quality, want) << rel;
    }
}

// Within 1 of ImageMagick's estimate for every sample whose table is a scaled standard table
// (made by an encoder of the libjpeg family); other encoders' tables have no such quality.
TEST(JpegQuality, CorpusAgreesWithImageMagick) {
    namespace fs = std::filesystem;
    const fs::path corpus = CORVANE_CORPUS_DIR;
    const fs::path oracle = corpus / "oracle/identify";
    if (!fs::exists(oracle / "jpeg")) GTEST_SKIP() << "no sample JPEGs beside the project";
    int compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(oracle / "jpeg")) {
        std::ifstream in(e.path());
        std::string line;
        int theirs = -1;
        while (std::getline(in, line))
            if (const size_t at = line.find("  Quality: "); at != std::string::npos)
                theirs = std::stoi(line.substr(at + 11));
        if (theirs < 0) continue;
        fs::path file = corpus / fs::relative(e.path(), oracle);
        file.replace_extension(""); // NAME.jpg.txt -> NAME.jpg
        std::ifstream bin(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(bin)), {});
        const std::vector<uint16_t> table = LuminanceTable(bytes);
        if (table.empty()) continue;
        const int ours = JpegEstimateQuality(table.data());
        // A table of the libjpeg family: the estimate reproduces it exactly.
        const long scale = ours < 50 ? 5000 / ours : 200 - 2 * ours;
        static const uint16_t kStd[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                          14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                          18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
        bool family = true;
        for (int i = 0; i < 64 && family; ++i)
            family = std::clamp((kStd[i] * scale + 50) / 100, 1L, 255L) == table[size_t(i)] ||
                std::clamp((kStd[i] * scale + 50) / 100, 1L, 32767L) == table[size_t(i)];
        if (!family) continue;
        EXPECT_LE(std::abs(ours - theirs), 1) << file;
        ++compared;
    }
    EXPECT_GT(compared, 5);
}

} // namespace
} // namespace corvane
