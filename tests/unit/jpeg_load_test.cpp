// The JPEG load of TImageIO: the reader, then the IPTC list from the first APP13, the EXIF block
// of the first APP1 and the resolution taken from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "formats/jpeg/jpegfilt.h"
#include "formats/exif/ieexif.h"
#include "imageio/imageio.h"
#include "jpegtestutil.h"

namespace corvane {
namespace {

using namespace test;

// An APP13 payload as Photoshop writes it: the resource header, then IPTC datasets.
std::string Photoshop(const std::string& datasets) {
    std::string s("Photoshop 3.0\0008BIM\x04\x04\0\0", 20);
    s += char(datasets.size() >> 24);
    s += char(datasets.size() >> 16);
    s += char(datasets.size() >> 8);
    s += char(datasets.size());
    return s + datasets;
}

std::string Dataset(int record, int dataSet, const std::string& data) {
    std::string s{char(0x1C), char(record), char(dataSet), char(data.size() >> 8), char(data.size())};
    return s + data;
}

// An EXIF APP1 payload: a big-endian TIFF header and IFD0 with the resolution tags only.
std::string ExifResolution(uint32_t x, uint32_t y, uint16_t unit) {
    std::string s("Exif\0\0MM\0*\0\0\0\x08", 14);
    auto u16 = [&s](unsigned v) {
        s += char(v >> 8);
        s += char(v);
    };
    auto u32 = [&s](uint32_t v) {
        s += char(v >> 24);
        s += char(v >> 16);
        s += char(v >> 8);
        s += char(v);
    };
    const uint32_t rationals = 8 + 2 + 3 * 12 + 4; // offsets count from the TIFF header
    u16(3);
    u16(0x011A);
    u16(5);
    u32(1);
    u32(rationals);
    u16(0x011B);
    u16(5);
    u32(1);
    u32(rationals + 8);
    u16(0x0128);
    u16(3);
    u32(1);
    u16(unit);
    u16(0);
    u32(0);
    u32(x);
    u32(1);
    u32(y);
    u32(1);
    return s;
}

struct TIOLoad {
    TImageIO IO;
    TIOParamsVals& Params = IO.GetParams();

    void FromStream(const TBytes& file) {
        TMemoryStream stream(file.data(), int64_t(file.size()));
        IO.LoadFromStreamJpeg(stream);
    }
    void ParamsOnly(const TBytes& file) {
        TMemoryStream stream(file.data(), int64_t(file.size()));
        IO.ParamsFromStreamFormat(stream, iefJPEG);
    }
    std::vector<std::string> Iptc() const {
        std::vector<std::string> items;
        for (int i = 0; i < Params.IPTC_Info->GetCount(); ++i) items.push_back(Params.IPTC_Info->GetStrings(i));
        return items;
    }
};

TEST(JpegResolutionFromExif, OnlyReplacesOneByOne) {
    struct TCase {
        int DpiX, DpiY;
        double XRes, YRes;
        int Unit;
        int ExpX, ExpY;
    } cases[] = {
        {1, 1, 72, 72, 2, 72, 72},
        {1, 1, 28, 28, 3, 71, 71},          // 28 per cm: 71.12 dpi
        {1, 1, 28.346, 118.11, 3, 72, 300}, // per cm: rounded (mended)
        {1, 1, 72.5, 72.5, 2, 72, 72},      // per inch: as the Part, truncated
        {1, 1, 300, 150, 1, 300, 150},
        {1, 1, 72.9, 72.9, 2, 72, 72},
        {300, 300, 72, 72, 2, 300, 300},
        {1, 2, 72, 72, 2, 1, 2},
        {2, 1, 72, 72, 2, 2, 1},
        {1, 1, 0, 0.5, 2, gSystemDPIX, gSystemDPIY}, // nothing usable: the screen's
        {1, 1, 1e300, -5, 2, std::numeric_limits<int>::max(), gSystemDPIY},
        {1, 1, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 3, gSystemDPIX,
         gSystemDPIY},
        {1, 1, std::numeric_limits<double>::infinity(), 0.1, 3, std::numeric_limits<int>::max(), gSystemDPIY},
    };
    for (const TCase& c : cases) {
        TIOParamsVals p;
        p.DpiX = c.DpiX;
        p.DpiY = c.DpiY;
        p.EXIF_XResolution = c.XRes;
        p.EXIF_YResolution = c.YRes;
        p.EXIF_ResolutionUnit = c.Unit;
        JpegResolutionFromExif(p);
        EXPECT_EQ(p.DpiX, c.ExpX) << c.DpiX << " " << c.XRes << " unit " << c.Unit;
        EXPECT_EQ(p.DpiY, c.ExpY) << c.DpiY << " " << c.YRes << " unit " << c.Unit;
    }
}

TEST(LoadFromStreamJpeg, FirstApp13BecomesTheIptcList) {
    TJpegRecipe recipe;
    recipe.Markers = {{JPEG_APP0 + 13, Photoshop(Dataset(2, 0, std::string("\0\2", 2)) + Dataset(2, 120, "Hello"))},
                      {JPEG_APP0 + 13, Photoshop(Dataset(2, 5, "second"))}};
    TIOLoad load;
    load.FromStream(EncodeJpeg(recipe));
    EXPECT_FALSE(load.IO.GetAborting());
    EXPECT_EQ(load.Params.FileType, iefJPEG);
    EXPECT_EQ(load.Params.JPEG_MarkerList->GetCount(), 2);
    EXPECT_EQ(load.Iptc(), (std::vector<std::string>{std::string("\0\2", 2), "Hello"}));
    EXPECT_EQ(load.Params.IPTC_Info->GetDataSet(1), 120);
    EXPECT_EQ(load.IO.GetIEBitmap()->GetWidth(), 64);

    // The parameters-only read runs the same step.
    TIOLoad params;
    params.ParamsOnly(EncodeJpeg(recipe));
    EXPECT_EQ(params.Params.FileType, iefJPEG);
    EXPECT_EQ(params.Iptc().size(), 2u);
}

TEST(LoadFromStreamJpeg, MetadataIsReadAlsoWhenTheReaderAborts) {
    TJpegRecipe recipe;
    recipe.Markers = {{JPEG_APP0 + 13, Photoshop(Dataset(2, 25, "kept"))}};
    TBytes file = EncodeJpeg(recipe);
    file.resize(file.size() - 40);
    // A precision the library does not decode: the reader fails after the markers were read.
    for (size_t i = 0; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 4] = 12;
            break;
        }
    TIOLoad load;
    load.FromStream(file);
    EXPECT_TRUE(load.IO.GetAborting());
    EXPECT_EQ(load.Iptc(), std::vector<std::string>{"kept"});
}

TEST(LoadFromStreamJpeg, CutFileLoadsWithWarnings) {
    TJpegRecipe recipe;
    recipe.Width = 200;
    recipe.Height = 120;
    TBytes file = EncodeJpeg(recipe);
    file.resize(file.size() / 2);
    TIOLoad load;
    load.FromStream(file);
    EXPECT_FALSE(load.IO.GetAborting());
    EXPECT_EQ(load.Params.Width, 200);
    EXPECT_EQ(load.IO.GetIEBitmap()->GetHeight(), 120);
    EXPECT_GE(load.Params.JPEG_WarningTot, 1);
    // The component knows the picture is incomplete, and forgets it with the next load.
    EXPECT_TRUE(load.IO.GetTruncated());
    load.FromStream(EncodeJpeg(recipe));
    EXPECT_FALSE(load.IO.GetAborting());
    EXPECT_FALSE(load.IO.GetTruncated());
}

TEST(LoadFromStreamJpeg, ExifResolutionWhenThereIsNoJfifDensity) {
    struct TCase {
        bool JFIF;
        int Unit, Density; // of the JFIF marker
        uint32_t ExifRes;
        uint16_t ExifUnit;
        int Dpi;
    } cases[] = {
        {false, 0, 1, 72, 2, 72},
        {false, 0, 1, 28, 3, 71},
        {true, 0, 1, 72, 2, 72}, // a JFIF 1 x 1 is no density either
        {true, 1, 300, 72, 2, 300},
    };
    for (const TCase& c : cases) {
        TJpegRecipe recipe;
        recipe.JFIF = c.JFIF;
        recipe.DensityUnit = c.Unit;
        recipe.XDensity = recipe.YDensity = c.Density;
        recipe.Markers = {{JPEG_APP0 + 1, ExifResolution(c.ExifRes, c.ExifRes, c.ExifUnit)}};
        TIOLoad load;
        load.FromStream(EncodeJpeg(recipe));
        EXPECT_EQ(load.Params.DpiX, c.Dpi) << c.ExifRes << " unit " << c.ExifUnit;
        EXPECT_EQ(load.Params.DpiY, c.Dpi);
    }
}

TEST(LoadFromStreamJpeg, OnlyTheFirstApp1IsParsed) {
    // An XMP block first: the EXIF block after it is not read, and the 1 x 1 density, an aspect
    // ratio, gives the screen's resolution.
    TJpegRecipe recipe;
    recipe.JFIF = false;
    recipe.Markers = {{JPEG_APP0 + 1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)},
                      {JPEG_APP0 + 1, ExifResolution(72, 72, 2)}};
    TIOLoad load;
    load.FromStream(EncodeJpeg(recipe));
    EXPECT_FALSE(load.IO.GetAborting());
    EXPECT_FALSE(load.Params.EXIF_HasData);
    EXPECT_EQ(load.Params.DpiX, gSystemDPIX);
    EXPECT_EQ(load.Params.DpiY, gSystemDPIY);
}

TEST(LoadFromFileJpeg, ByExtensionWithItsMetadata) {
    TJpegRecipe recipe;
    recipe.DensityUnit = 1;
    recipe.XDensity = 300;
    recipe.YDensity = 300;
    recipe.Markers = {{JPEG_COM, "hello"}, {JPEG_APP0 + 13, Photoshop(Dataset(2, 120, "caption"))}};
    const TBytes file = EncodeJpeg(recipe);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("corvane-jpeg-load-" + std::to_string(::getpid()) + ".JPG");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    TIOLoad load;
    load.IO.LoadFromFile(path.string());
    std::filesystem::remove(path);
    EXPECT_FALSE(load.IO.GetAborting());
    EXPECT_EQ(load.Params.FileType, iefJPEG);
    EXPECT_EQ(load.Params.FileName, path.string());
    EXPECT_EQ(load.Params.DpiX, 300);
    EXPECT_EQ(load.Params.JPEG_MarkerList->GetCount(), 2);
    EXPECT_EQ(load.Iptc(), std::vector<std::string>{"caption"});
}

// Memory that cannot be had is the platform's failure: it passes the load and reaches the
// window's message box; the record still holds what the header gave.
TEST(LoadFromFileJpeg, ImageBeyondTheMemoryCapRaisesOutOfMemory) {
    TJpegRecipe recipe;
    recipe.Width = 400;
    recipe.Height = 300;
    const TBytes file = EncodeJpeg(recipe);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("corvane-jpeg-oom-" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const TImageCap cap(100000); // the image needs 360,000 bytes
    TIOLoad load;
    EXPECT_THROW(load.IO.LoadFromFile(path.string()), EIEOutOfMemory);
    std::filesystem::remove(path);
    EXPECT_EQ(load.Params.JPEG_OriginalWidth, 400);
}

} // namespace
} // namespace corvane
