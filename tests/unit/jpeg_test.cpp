// The JPEG reader against files made here with the same library's encoder, and its pixels
// against the library's own decode of the same bytes.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The library's own decode of the bytes, blue-green-red, rows top first, no padding.
struct TReference {
    int Width = 0;
    int Height = 0;
    TBytes Pixels;
};

TReference ReferenceDecode(const TBytes& file, J_DCT_METHOD dct = JDCT_ISLOW, unsigned denom = 1) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = dct;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    TReference ref;
    ref.Width = int(cinfo.output_width);
    ref.Height = int(cinfo.output_height);
    ref.Pixels.resize(size_t(ref.Width) * 3 * size_t(ref.Height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = &ref.Pixels[size_t(cinfo.output_scanline) * size_t(ref.Width) * 3];
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return ref;
}

// One call of the reader with its own record, image and abort flag.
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
        if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC1 || f[i + 1] == 0xC2 || f[i + 1] == 0xC9 ||
                             f[i + 1] == 0xCA))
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
        {true, 1, 300, 300, 300, 300}, {true, 1, 72, 96, 72, 96}, {true, 2, 118, 118, 299, 299},
        {true, 2, 100, 39, 254, 99},   {true, 0, 1, 1, 1, 1},     {true, 0, 3, 2, 3, 2},
        {true, 0, 0, 0, gSystemDPIX, gSystemDPIY}, {true, 2, 0, 40, gSystemDPIX, 101},   // 0 is no resolution
        {false, 0, 0, 0, 1, 1},        // no JFIF marker: the library's defaults
        {true, 3, 50, 50, -1, -2},     // an unknown unit leaves the fields alone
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
        {&big, ioJPEG_AUTOCALC, 300, 200, 8, 300, 200},  {&big, ioJPEG_AUTOCALC, 301, 200, 4, 600, 400},
        {&big, ioJPEG_AUTOCALC, 0, 200, 1, 2400, 1600},  {&big, ioJPEG_AUTOCALC, 300, 0, 1, 2400, 1600},
        {&big, ioJPEG_AUTOCALC, 1200, 801, 1, 2400, 1600}, {&big, ioJPEG_AUTOCALC, 5000, 5000, 1, 2400, 1600},
        {&big, ioJPEG_FULLSIZE, 300, 200, 1, 2400, 1600}, {&big, ioJPEG_HALF, 0, 0, 2, 1200, 800},
        {&big, ioJPEG_QUARTER, 0, 0, 4, 600, 400},       {&big, ioJPEG_EIGHTH, 0, 0, 8, 300, 200},
        {&odd, ioJPEG_EIGHTH, 0, 0, 8, 301, 201},        {&odd, ioJPEG_AUTOCALC, 300, 200, 8, 301, 201},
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
    for (auto [method, dct] : {std::pair{ioJPEG_ISLOW, JDCT_ISLOW}, {ioJPEG_IFAST, JDCT_IFAST}, {ioJPEG_FLOAT, JDCT_FLOAT}}) {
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
        {{200, 100, 50, 128}, CreateRGB(100, 50, 25)},   // k * ink div 255, truncated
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
    recipe.Markers = {{JPEG_COM, "a comment"}, {JPEG_APP0 + 1, exif}, {JPEG_APP0, jfxx},
                    {JPEG_APP0 + 15, std::string(3000, 'z')}, {JPEG_APP0 + 13, "Photoshop 3.0"}};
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
                  recipe.Markers[size_t(i)].Data) << i;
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
        int KeepPercent;    // of the file; above 100 adds bytes after the end marker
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
    file[FindSof(file) + 4] = 12;   // a precision this library does not decode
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
        TBytes{},                                          // nothing
        TBytes{0xFF, 0xD8, 0xFF},                          // the start only
        TBytes(good.begin(), good.begin() + 200),          // ends inside the header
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
    TJpegRecipe recipe;
    recipe.Width = 16;
    recipe.Height = 16;
    recipe.Progressive = true;
    const TBytes file = EncodeJpeg(recipe);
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

// The scans' block passes add up: each scan counts once, however often the library looks in, and
// the load stops once they pass the bound. The monitor is driven here as the library drives it.
TEST(ReadJPegStream, BlockPassesOfAllScansAreBounded) {
    TJpegErrorMgr err{};
    bool aborting = false;
    JpegInitErrorMgr(err, &aborting);
    jpeg_decompress_struct cinfo{};
    cinfo.err = &err.pub;
    jpeg_create_decompress(&cinfo);
    TJpegProgressMgr monitor;
    JpegInitProgressMgr(monitor);
    cinfo.progress = &monitor.pub;

    // A quarter of the bound per scan: one component of 16384 x 8192 blocks.
    jpeg_component_info comp{};
    comp.width_in_blocks = 1 << 14;
    comp.height_in_blocks = 1 << 13;
    cinfo.comps_in_scan = 1;
    cinfo.cur_comp_info[0] = &comp;
    auto look = [&cinfo](int scan) {
        cinfo.input_scan_number = scan;
        JpegCall(&cinfo, [](j_decompress_ptr c, void*) { c->progress->progress_monitor(reinterpret_cast<j_common_ptr>(c)); });
    };
    for (int scan = 1; scan <= 4; ++scan) {
        EXPECT_NO_THROW(look(scan)) << scan;
        EXPECT_NO_THROW(look(scan)) << scan;   // the same scan again: no new pass
    }
    EXPECT_EQ(monitor.BlockVisits, kJpegMaxBlockVisits);
    EXPECT_FALSE(aborting);
    EXPECT_THROW(look(5), EIEJpegException);
    EXPECT_TRUE(aborting);
    jpeg_destroy_decompress(&cinfo);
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

TEST(ReadJPegStream, ErrorAfterTheLastRowIsIgnored) {
    // An invalid Huffman table between the scan and the end of image: read only when finishing.
    const TBytes good = EncodeJpeg({});
    ASSERT_EQ(good[good.size() - 2], 0xFF);
    ASSERT_EQ(good[good.size() - 1], JPEG_EOI);
    TBytes dht{0xFF, 0xC4, 0x00, 0x13, 0x00};
    dht.insert(dht.end(), 16, 0xFF);   // code counts adding up to far more than 256
    TBytes file(good.begin(), good.end() - 2);
    file.insert(file.end(), dht.begin(), dht.end());
    file.insert(file.end(), {0xFF, JPEG_EOI});
    TLoad load;
    load.Read(file);
    EXPECT_FALSE(load.Aborting);
    load.ExpectPixels(ReferenceDecode(good));
}

TEST(EIEJpegException, CarriesTheReadersMessage) {
    EXPECT_STREQ(EIEJpegException().what(), "Jpeg corrupted file");
}

// A stream whose reads fail after the first block.
class TFailingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
        if (++fReads > 2) throw EStreamError("Stream read error");
        return TMemoryStream::Read(buffer, std::min<int64_t>(count, 1000));
    }

private:
    int fReads = 0;
};

TEST(ReadJPegStream, StreamFailureReachesTheCaller) {
    TJpegRecipe recipe;
    recipe.Width = 300;
    recipe.Height = 300;
    const TBytes file = EncodeJpeg(recipe);
    TLoad load;
    TFailingStream stream(file.data(), int64_t(file.size()));
    EXPECT_THROW(ReadJPegStream(stream, load.Bitmap, load.Params, load.Progress, false), EStreamError);
    EXPECT_TRUE(load.Aborting);
}

} // namespace
} // namespace corvane
