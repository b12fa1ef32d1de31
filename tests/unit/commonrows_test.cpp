/*
 * Checks the text rows that BuildCommonInfoRows makes from a TIOParamsVals filled by hand, with no
 * image loaded. One test pins the complete list for a true-colour bitmap: order, names, values and
 * help texts. The other feeds in odd paths and extreme numbers and reads the rows by index, so it
 * depends on the order the first test fixes.
 */
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "inforows/inforows.h"
#include "image/ioparams.h"

using namespace corvane;

namespace {

const char* const kBitsPerSampleHelp =
    "Bits number each sample has.\nValues handles are:\n  1 for black & white\n"
    "  2..7 for colormapped bitmap (from 4 to 256 colors)\n  8 for colormapped or true color";

} // namespace

TEST(CommonInfoRows, TwentyFourBitBmp) {
    TIOParamsVals params;
    params.FileName = "/home/ann/pictures/photo.bmp";
    params.FileType = iefBMP;
    params.BMP_Version = ioBMP_BM3;
    params.Width = 640;
    params.Height = 480;
    // Bits are counted per sample: 3 samples of 8 bits make the 24 bits per pixel.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    // An empty colour map is what the ColorMapCount row reports as 0.
    params.SetColorMap(nullptr, 0);
    params.DpiX = 96;
    params.DpiY = 96;

    const TInfoRows rows = BuildCommonInfoRows(params);
    struct TExpected {
        const char* Parameter;
        const char* Value;
        const char* Help;
    };
    const TExpected expected[] = {
        {"FileName", "photo.bmp", ""},
        {"FileType", "Windows Bitmap (BMP) ver.3", ""},
        {"Width", "640", ""},
        {"Height", "480", ""},
        {"BitsPerSample", "8", kBitsPerSampleHelp},
        {"SamplesPerPixel", "3",
         "Samples for each pixel. This property can be only 1 for colormapped images or 3 for true color image."},
        {"ColorMapCount", "0", "ColorMapCount is the number of entries in ColorMap array."},
        {"DpiX", "96", "Specifies the DpiX (horizontal dots per inch) of the image."},
        {"DpiY", "96", "Specifies the DpiY (vertical dots per inch) of the image."},
    };
    // Must stop the test on a mismatch: the loop runs over rows.size() and would index past the
    // end of expected if there were more rows.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].Parameter);
        EXPECT_EQ(rows[i].Parameter, expected[i].Parameter);
        EXPECT_EQ(rows[i].Value, expected[i].Value);
        EXPECT_EQ(rows[i].Help, expected[i].Help);
        EXPECT_FALSE(rows[i].Separator);
    }
}

TEST(CommonInfoRows, ValueForms) {
    struct TCase {
        const char* FileName;
        const char* NamePart;
    };
    const TCase names[] = {
        {"", ""},
        {"a.tif", "a.tif"},
        {"/pics/a.tif", "a.tif"},
        {"/pics/scans/", ""},
        {"/pics/x:y\\z.tif", "x:y\\z.tif"}, // only "/" separates folders here
    };
    TIOParamsVals params;
    for (const TCase& c : names) {
        // Only the name changes between passes; row 0 holds it without its folders, and a path
        // ending in "/" leaves nothing.
        params.FileName = c.FileName;
        EXPECT_EQ(BuildCommonInfoRows(params)[0].Value, c.NamePart) << c.FileName;
    }

    // An unknown type gives an empty value but keeps its row, so the indexes below still hold: 2
    // and 3 are the width and height, 7 and 8 the two resolutions.
    params.FileType = iefUnknown;
    params.DpiX = -72;
    // INT_MIN has no positive counterpart in int, so a conversion that negates first would
    // overflow.
    params.DpiY = INT_MIN;
    params.Width = 0;
    params.Height = INT_MAX;
    const TInfoRows rows = BuildCommonInfoRows(params);
    EXPECT_EQ(rows[1].Value, "");
    EXPECT_EQ(rows[2].Value, "0");
    EXPECT_EQ(rows[3].Value, "2147483647");
    EXPECT_EQ(rows[7].Value, "-72");
    EXPECT_EQ(rows[8].Value, "-2147483648");
}
