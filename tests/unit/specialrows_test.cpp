#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/rows/inforows.h"
#include "app/rows/metarows.h"
#include "imageio/ielists.h"
#include "imageio/ioparams.h"

namespace corvane {
namespace {

using TCaptions = std::vector<std::string>;

TCaptions Captions(const TInfoRows& rows) {
    TCaptions out;
    for (const TInfoRow& r : rows) out.push_back(r.Separator ? std::string("|") : r.Parameter);
    return out;
}

const TInfoRow* FindRow(const TInfoRows& rows, const std::string& caption) {
    for (const TInfoRow& r : rows)
        if (!r.Separator && r.Parameter == caption) return &r;
    return nullptr;
}

std::string ValueOf(const TInfoRows& rows, const std::string& caption) {
    const TInfoRow* r = FindRow(rows, caption);
    return r ? r->Value : "<no row " + caption + ">";
}

const TCaptions kEXIFCaptions = {
    "EXIF_ImageDescription", "EXIF_Make", "EXIF_Model", "EXIF_Orientation", "EXIF_XResolution",
    "EXIF_YResolution", "EXIF_ResolutionUnit", "EXIF_Software", "EXIF_DateTime", "EXIF_WhitePoint",
    "EXIF_PrimaryChromaticities", "EXIF_YCbCrCoefficients", "EXIF_YCbCrPositioning",
    "EXIF_ReferenceBlackWhite", "EXIF_Copyright", "EXIF_ExposureTime", "EXIF_FNumber",
    "EXIF_ExposureProgram", "EXIF_ISOSpeedRatings", "EXIF_ExifVersion", "EXIF_DateTimeOriginal",
    "EXIF_DateTimeDigitized", "EXIF_CompressedBitsPerPixel", "EXIF_ShutterSpeedValue",
    "EXIF_ApertureValue", "EXIF_BrightnessValue", "EXIF_ExposureBiasValue", "EXIF_MaxApertureValue",
    "EXIF_SubjectDistance", "EXIF_MeteringMode", "EXIF_LightSource", "EXIF_Flash", "EXIF_FocalLength",
    "EXIF_SubsecTime", "EXIF_SubsecTimeOriginal", "EXIF_SubsecTimeDigitized", "EXIF_FlashPixVersion",
    "EXIF_ColorSpace", "EXIF_ExifImageWidth", "EXIF_ExifImageHeight", "EXIF_RelatedSoundFile",
    "EXIF_FocalPlaneXResolution", "EXIF_FocalPlaneYResolution", "EXIF_FocalPlaneResolutionUnit",
    "EXIF_ExposureIndex", "EXIF_SensingMethod", "EXIF_FileSource", "EXIF_SceneType"};

struct TFormatCase {
    const char* name;
    int fileType;
    const char* path;
    TCaptions captions;
};

const TFormatCase kFormatCases[] = {
    {"BMP", iefBMP, "/p/a.bmp", {"BMP_Compression", "BMP_Version"}},
    {"GIF", iefGIF, "/p/a.gif",
     {"GIF_Background", "GIF_DelayTime", "GIF_FlagTranspColor", "GIF_ImageIndex", "GIF_ImageCount",
      "GIF_Interlaced", "GIF_Ratio", "GIF_TranspColor", "GIF_Version", "GIF_WinHeight", "GIF_WinWidth",
      "GIF_XPos", "GIF_YPos", "GIF_Comments"}},
    {"JPEG", iefJPEG, "/p/a.jpg",
     {"JPEG_ColorSpace", "JPEG_DCTMethod", "JPEG_OptimalHuffman", "JPEG_Progressive", "JPEG_Quality",
      "JPEG_Smooth", "JPEG_Scale", "JPEG_WarningTot", "JPEG_WarningCode", "JPEG_OriginalWidth",
      "JPEG_OriginalHeight"}},
    {"JP2", iefJP2, "/p/a.jp2", {"J2000_ColorSpace", "J2000_Rate", "J2000_ScalableBy"}},
    {"J2K", iefJ2K, "/p/a.j2k", {}},
    {"PCX", iefPCX, "/p/a.pcx", {"PCX_Compression", "PCX_Version"}},
    {"TIFF", iefTIFF, "/p/a.tif",
     {"TIFF_Compression", "TIFF_DocumentName", "TIFF_EnableAdjustOrientation", "TIFF_ImageDescription",
      "TIFF_ImageIndex", "TIFF_ImageCount", "TIFF_PageCount", "TIFF_PageName", "TIFF_PageNumber",
      "TIFF_PhotometInterpret", "TIFF_PlanarConf", "TIFF_XPos", "TIFF_YPos", "TIFF_Orientation"}},
    {"CUR", iefCUR, "/p/a.cur", {"CUR_ImageIndex", "CUR_XHotSpot", "CUR_YHotSpot", "CUR_Background"}},
    {"ICO", iefICO, "/p/a.ico", {"ICO_ImageIndex", "ICO_Background"}},
    {"PNG", iefPNG, "/p/a.png", {"PNG_Interlaced", "PNG_Background", "PNG_Filter", "PNG_Compression"}},
    {"TGA", iefTGA, "/p/a.tga",
     {"TGA_XPos", "TGA_YPos", "TGA_Compressed", "TGA_Descriptor", "TGA_Author", "TGA_Date",
      "TGA_ImageName", "TGA_Background", "TGA_AspectRatio", "TGA_Gamma", "TGA_GrayLevel"}},
    {"PXM", iefPXM, "/p/a.ppm", {"PXM_Comments"}},
    {"WMF", iefWMF, "/p/a.wmf", {}},
    {"EMF", iefEMF, "/p/a.emf", {}},
    {"Unknown", iefUnknown, "/p/a.xyz", {}},
    {"Unregistered code", 99, "/p/a.xyz", {}},
};

TEST(SpecialRows, EveryFormatGroupHasItsCaptionsInOrder) {
    for (const TFormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals params;
        params.FileType = c.fileType;
        const TInfoRows rows = BuildSpecialInfoRows(params, c.path);
        EXPECT_EQ(Captions(rows), c.captions);
        for (const TInfoRow& r : rows) EXPECT_FALSE(r.Help.empty()) << r.Parameter;
    }
}

struct TValueCase {
    const char* name;
    int fileType;
    std::function<void(TIOParamsVals&)> set;
    const char* caption;
    const char* value;
};

TEST(SpecialRows, FormatRowsShowTheRecordInTheirForms) {
    const TValueCase cases[] = {
        {"BMP version", iefBMP, [](TIOParamsVals& p) { p.BMP_Version = ioBMP_BM3; }, "BMP_Version", "BMP_BM3"},
        {"BMP compression", iefBMP, [](TIOParamsVals& p) { p.BMP_Compression = ioBMP_UNCOMPRESSED; },
         "BMP_Compression", "BMP_UNCOMPRESSED"},
        {"TIFF LZW", iefTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_LZW; }, "TIFF_Compression",
         "TIFF_LZW"},
        {"TIFF unknown", iefTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_UNKNOWN; },
         "TIFF_Compression", "TIFF_UNKNOWN"},
        {"TIFF unnamed", iefTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = static_cast<TIOTIFFCompression>(10); },
         "TIFF_Compression", "10"},
        {"TIFF photometric", iefTIFF, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = ioTIFF_CIELAB; },
         "TIFF_PhotometInterpret", "TIFF_CIELAB"},
        {"TIFF document", iefTIFF, [](TIOParamsVals& p) { p.TIFF_DocumentName = "scan 7"; },
         "TIFF_DocumentName", "scan 7"},
        {"TIFF orientation flag", iefTIFF, [](TIOParamsVals& p) { p.TIFF_EnableAdjustOrientation = true; },
         "TIFF_EnableAdjustOrientation", "true"},
        {"GIF white", iefGIF, [](TIOParamsVals& p) { p.GIF_Background = CreateRGB(255, 255, 255); },
         "GIF_Background", "16777215"},
        {"GIF red", iefGIF, [](TIOParamsVals& p) { p.GIF_TranspColor = CreateRGB(255, 0, 0); },
         "GIF_TranspColor", "255"},
        {"GIF blue", iefGIF, [](TIOParamsVals& p) { p.GIF_Background = CreateRGB(0, 0, 255); },
         "GIF_Background", "16711680"},
        {"GIF comments", iefGIF,
         [](TIOParamsVals& p) {
             p.GIF_Comments->Add("one");
             p.GIF_Comments->Add("two");
         },
         "GIF_Comments", "one, two"},
        {"GIF no comments", iefGIF, [](TIOParamsVals&) {}, "GIF_Comments", ""},
        {"GIF version", iefGIF, [](TIOParamsVals& p) { p.GIF_Version = "GIF87a"; }, "GIF_Version", "GIF87a"},
        {"GIF delay", iefGIF, [](TIOParamsVals& p) { p.GIF_DelayTime = -1; }, "GIF_DelayTime", "-1"},
        {"GIF interlaced", iefGIF, [](TIOParamsVals& p) { p.GIF_Interlaced = false; }, "GIF_Interlaced", "false"},
        {"JPEG colour space", iefJPEG, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_YCbCrK; },
         "JPEG_ColorSpace", "JPEG_YCbCrK"},
        {"JPEG scale", iefJPEG, [](TIOParamsVals& p) { p.JPEG_Scale = ioJPEG_EIGHTH; }, "JPEG_Scale",
         "JPEG_EIGHTH"},
        {"JPEG DCT", iefJPEG, [](TIOParamsVals& p) { p.JPEG_DCTMethod = ioJPEG_FLOAT; }, "JPEG_DCTMethod",
         "JPEG_FLOAT"},
        {"JPEG quality", iefJPEG, [](TIOParamsVals& p) { p.JPEG_Quality = 87; }, "JPEG_Quality", "87"},
        {"JPEG progressive", iefJPEG, [](TIOParamsVals& p) { p.JPEG_Progressive = true; }, "JPEG_Progressive",
         "true"},
        {"J2000 rate", iefJP2, [](TIOParamsVals& p) { p.J2000_Rate = 1.0; }, "J2000_Rate", "1"},
        {"J2000 colour space", iefJP2, [](TIOParamsVals& p) { p.J2000_ColorSpace = ioJ2000_YCbCr; },
         "J2000_ColorSpace", "J2000_YCbCr"},
        {"J2000 scalable", iefJP2, [](TIOParamsVals& p) { p.J2000_ScalableBy = ioJ2000_Resolution; },
         "J2000_ScalableBy", "J2000_Resolution"},
        {"PCX compression", iefPCX, [](TIOParamsVals& p) { p.PCX_Compression = ioPCX_RLE; }, "PCX_Compression",
         "PCX_RLE"},
        {"PCX version", iefPCX, [](TIOParamsVals& p) { p.PCX_Version = 5; }, "PCX_Version", "5"},
        {"CUR hot spot", iefCUR, [](TIOParamsVals& p) { p.CUR_YHotSpot = 31; }, "CUR_YHotSpot", "31"},
        {"CUR background", iefCUR, [](TIOParamsVals& p) { p.CUR_Background = CreateRGB(255, 255, 255); },
         "CUR_Background", "16777215"},
        {"ICO index", iefICO, [](TIOParamsVals& p) { p.ICO_ImageIndex = 2; }, "ICO_ImageIndex", "2"},
        {"PNG filter", iefPNG, [](TIOParamsVals& p) { p.PNG_Filter = ioPNG_FILTER_PAETH; }, "PNG_Filter",
         "PNG_FILTER_PAETH"},
        {"PNG background", iefPNG, [](TIOParamsVals& p) { p.PNG_Background = CreateRGB(0, 128, 0); },
         "PNG_Background", "32768"},
        {"TGA midnight", iefTGA, [](TIOParamsVals& p) { p.TGA_Date = EncodeDate(2003, 7, 14); }, "TGA_Date",
         "2003-07-14"},
        {"TGA date and time", iefTGA, [](TIOParamsVals& p) { p.TGA_Date = EncodeDate(2003, 7, 14) + 0.5; },
         "TGA_Date", "2003-07-14 12:00:00"},
        {"TGA gamma", iefTGA, [](TIOParamsVals& p) { p.TGA_Gamma = 2.2; }, "TGA_Gamma", "2.2"},
        {"TGA aspect", iefTGA, [](TIOParamsVals& p) { p.TGA_AspectRatio = 1.0; }, "TGA_AspectRatio", "1"},
        {"TGA author", iefTGA, [](TIOParamsVals& p) { p.TGA_Author = "Ann"; }, "TGA_Author", "Ann"},
        {"TGA compressed", iefTGA, [](TIOParamsVals& p) { p.TGA_Compressed = false; }, "TGA_Compressed",
         "false"},
        {"PXM comments", iefPXM,
         [](TIOParamsVals& p) {
             p.PXM_Comments->Add("");
             p.PXM_Comments->Add("made by hand");
         },
         "PXM_Comments", ", made by hand"},
    };
    for (const TValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals params;
        params.FileType = c.fileType;
        c.set(params);
        EXPECT_EQ(ValueOf(BuildSpecialInfoRows(params, "/p/file"), c.caption), c.value);
    }
}

TEST(SpecialRows, HelpTextsKeepTheirLineBreaksAndSpacing) {
    TIOParamsVals params;
    params.FileType = iefBMP;
    TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.bmp");
    EXPECT_EQ(FindRow(rows, "BMP_Compression")->Help,
              "Specifies compression method.\n  Only 16 or 256 color bitmap can be saved with RLE compression.");
    params.FileType = iefCUR;
    rows = BuildSpecialInfoRows(params, "/p/a.cur");
    EXPECT_EQ(FindRow(rows, "CUR_ImageIndex")->Help,
              "The index (from 0) of the image. A CUR  file can contains multple images inside.");
    params.FileType = iefJPEG;
    rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(FindRow(rows, "JPEG_Quality")->Help,
              "Quality factor, from 1 to 100. \nThe higher the value, the better the image quality, and the "
              "larger resultant memory needed.");
}

TEST(SpecialRows, VideoRowsFollowTheExtensionOnly) {
    struct Case {
        const char* path;
        int fileType;
        TCaptions captions;
    };
    const Case cases[] = {
        {"/films/movie.Avi", iefUnknown, {"AVI_FrameCount", "AVI_FrameDelayTime"}},
        {"/films/MOVIE.AVI", iefUnknown, {"AVI_FrameCount", "AVI_FrameDelayTime"}},
        {"/films/odd.avi", iefBMP, {"BMP_Compression", "BMP_Version", "AVI_FrameCount", "AVI_FrameDelayTime"}},
        {"/films/movie.avi.bmp", iefUnknown, {}},
        {"/films.avi/movie", iefUnknown, {}},
        {"/films/avi", iefUnknown, {}},
        {"/films/movie.avix", iefUnknown, {}},
        {"", iefUnknown, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TIOParamsVals params;
        params.FileType = c.fileType;
        params.AVI_FrameCount = 250;
        params.AVI_FrameDelayTime = 40;
        const TInfoRows rows = BuildSpecialInfoRows(params, c.path);
        EXPECT_EQ(Captions(rows), c.captions);
        if (!c.captions.empty()) {
            EXPECT_EQ(ValueOf(rows, "AVI_FrameCount"), "250");
            EXPECT_EQ(ValueOf(rows, "AVI_FrameDelayTime"), "40");
        }
    }
}

TEST(SpecialRows, MetadataGroupsOnlyWhenTheRecordHoldsThem) {
    TIOParamsVals params;
    params.FileType = iefTIFF;
    // EXIF fields of a TIFF directory without the EXIF flag show nothing.
    params.EXIF_Orientation = 6;
    params.EXIF_Make = "Maker";
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.tif");
    ASSERT_EQ(rows.size(), 14u);
    for (const TInfoRow& r : rows) EXPECT_FALSE(r.Separator);
}

TEST(SpecialRows, JpegWithMarkersIptcAndExifShowsAllGroupsInOrder) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    params.JPEG_MarkerList->AddMarker(0xE0, "JFIF\0\x01\x02", 7);
    params.JPEG_MarkerList->AddMarker(0xFE, "hello", 5);
    params.IPTC_Info->AddBufferItem(2, 120, "A caption", 9);
    params.EXIF_HasData = true;
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");

    TCaptions expected = {"JPEG_ColorSpace", "JPEG_DCTMethod", "JPEG_OptimalHuffman", "JPEG_Progressive",
                          "JPEG_Quality", "JPEG_Smooth", "JPEG_Scale", "JPEG_WarningTot", "JPEG_WarningCode",
                          "JPEG_OriginalWidth", "JPEG_OriginalHeight",
                          "|", "JPEG_Marker_Count", "JPEG_Marker_0", "JPEG_Marker_1",
                          "|", "IPTC_Info_Count", "IPTC_Info_0", "|"};
    expected.insert(expected.end(), kEXIFCaptions.begin(), kEXIFCaptions.end());
    EXPECT_EQ(Captions(rows), expected);

    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_Count"), "2");
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_0"), "JFIF");
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_1"), "hello");
    EXPECT_EQ(FindRow(rows, "JPEG_Marker_Count")->Help, "Returns the markers count.");
    EXPECT_EQ(FindRow(rows, "JPEG_Marker_1")->Help, "Get marker data.");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_Count"), "1");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_0"), "A caption");
    EXPECT_EQ(FindRow(rows, "IPTC_Info_Count")->Help, "Returns the items count.");
    EXPECT_EQ(FindRow(rows, "IPTC_Info_0")->Help, "Returns the string associated to the item.");
    for (const TInfoRow& r : rows) {
        if (r.Separator) {
            EXPECT_TRUE(r.Parameter.empty() && r.Value.empty() && r.Help.empty());
        }
    }
}

TEST(SpecialRows, SingleCommentMarkerAfterTheFormatRows) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    params.JPEG_MarkerList->AddMarker(0xFE, "hello", 5);
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    ASSERT_EQ(rows.size(), 11u + 3u);
    EXPECT_TRUE(rows[11].Separator);
    EXPECT_EQ(rows[12].Parameter, "JPEG_Marker_Count");
    EXPECT_EQ(rows[12].Value, "1");
    EXPECT_EQ(rows[13].Parameter, "JPEG_Marker_0");
    EXPECT_EQ(rows[13].Value, "hello");
}

TEST(SpecialRows, MarkerTextStopsAtZeroByteAndAtTheStoredLength) {
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("Exif\0\0MM"), 8), "Exif");
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("\0abc"), 4), "");
    // Bytes beyond the length are never looked at, zero or not.
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("abcdef"), 3), "abc");
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("abc"), 0), "");
    EXPECT_EQ(MarkerDataText(nullptr, 5), "");

    // A heap block of exactly the marker's length, with no zero in it: a read past its end shows
    // under the address sanitizer.
    const size_t n = 64;
    const std::unique_ptr<uint8_t[]> block(new uint8_t[n]);
    std::fill(block.get(), block.get() + n, uint8_t{'y'});
    EXPECT_EQ(MarkerDataText(block.get(), n), std::string(n, 'y'));

    // Through the list: a marker without a zero byte shows exactly its bytes.
    TIOParamsVals params;
    params.FileType = iefJPEG;
    const std::string data(300, 'x');
    params.JPEG_MarkerList->AddMarker(0xE2, data.data(), static_cast<uint16_t>(data.size()));
    params.JPEG_MarkerList->AddMarker(0xE3, nullptr, 0);
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_0"), data);
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_1"), "");
}

TEST(SpecialRows, ExifRowsShowNamesScaledValuesAndDecimalFallBacks) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    params.EXIF_HasData = true;
    params.EXIF_Orientation = 6;
    params.SetEXIF_WhitePoint(0, 0.3127);
    params.SetEXIF_WhitePoint(1, 0.329);
    const double primaries[] = {0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    for (int i = 0; i < 6; ++i) params.SetEXIF_PrimaryChromaticities(i, primaries[i]);
    const double coefficients[] = {0.299, 0.587, 0.114};
    for (int i = 0; i < 3; ++i) params.SetEXIF_YCbCrCoefficients(i, coefficients[i]);
    const double blackWhite[] = {0, 255, 128, 255, 128, 255};
    for (int i = 0; i < 6; ++i) params.SetEXIF_ReferenceBlackWhite(i, blackWhite[i]);
    params.SetEXIF_ISOSpeedRatings(0, 100);
    params.EXIF_LightSource = 255;
    params.EXIF_MeteringMode = 1;
    params.EXIF_Flash = 7;
    params.EXIF_ResolutionUnit = 2;
    params.EXIF_FocalPlaneResolutionUnit = 3;
    params.EXIF_XResolution = 72;
    params.EXIF_ExposureTime = 0.004;
    params.EXIF_Make = "Maker";
    params.EXIF_DateTime = "2004:05:06 07:08:09";
    params.EXIF_ColorSpace = 65535;

    TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(ValueOf(rows, "EXIF_Orientation"), "right side top");
    EXPECT_EQ(ValueOf(rows, "EXIF_WhitePoint"), "3127, 3290");
    EXPECT_EQ(ValueOf(rows, "EXIF_PrimaryChromaticities"), "640, 330, 300, 600, 150, 60");
    EXPECT_EQ(ValueOf(rows, "EXIF_YCbCrCoefficients"), "0.299, 0.587, 0.114");
    EXPECT_EQ(ValueOf(rows, "EXIF_ReferenceBlackWhite"), "0, 255, 128, 255, 128, 255");
    EXPECT_EQ(ValueOf(rows, "EXIF_ISOSpeedRatings"), "100, 0");
    EXPECT_EQ(ValueOf(rows, "EXIF_LightSource"), "other");
    EXPECT_EQ(ValueOf(rows, "EXIF_MeteringMode"), "1");
    EXPECT_EQ(ValueOf(rows, "EXIF_Flash"), "flash fired and strobe return light detected");
    EXPECT_EQ(ValueOf(rows, "EXIF_ResolutionUnit"), "inch");
    EXPECT_EQ(ValueOf(rows, "EXIF_FocalPlaneResolutionUnit"), "centimeter");
    EXPECT_EQ(ValueOf(rows, "EXIF_XResolution"), "72");
    EXPECT_EQ(ValueOf(rows, "EXIF_ExposureTime"), "0.004");
    EXPECT_EQ(ValueOf(rows, "EXIF_Make"), "Maker");
    EXPECT_EQ(ValueOf(rows, "EXIF_DateTime"), "2004:05:06 07:08:09");
    EXPECT_EQ(ValueOf(rows, "EXIF_ColorSpace"), "65535");
    EXPECT_EQ(ValueOf(rows, "EXIF_ExposureProgram"), "0");   // 0 has no name here

    // The Make row has its help cell, an empty one; the Y resolution shares the X text.
    ASSERT_NE(FindRow(rows, "EXIF_Make"), nullptr);
    EXPECT_EQ(FindRow(rows, "EXIF_Make")->Help, "");
    EXPECT_EQ(FindRow(rows, "EXIF_YResolution")->Help, FindRow(rows, "EXIF_XResolution")->Help);
    EXPECT_EQ(FindRow(rows, "EXIF_SubsecTime")->Help, FindRow(rows, "EXIF_SubsecTimeDigitized")->Help);
    EXPECT_EQ(FindRow(rows, "EXIF_Flash")->Help, "Flash");

    params.EXIF_Orientation = 0;
    params.EXIF_LightSource = 4;
    rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(ValueOf(rows, "EXIF_Orientation"), "0");
    EXPECT_EQ(ValueOf(rows, "EXIF_LightSource"), "4");
    params.EXIF_Orientation = 9;
    EXPECT_EQ(ValueOf(BuildSpecialInfoRows(params, "/p/a.jpg"), "EXIF_Orientation"), "9");
}

TEST(SpecialRows, IptcItemsShowTheirFullData) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    params.IPTC_Info->AddBufferItem(2, 25, "key", 3);
    params.IPTC_Info->AddBufferItem(2, 25, "a\0b", 3);
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_Count"), "2");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_0"), "key");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_1"), std::string("a\0b", 3));
    EXPECT_EQ(FindRow(rows, "JPEG_Marker_Count"), nullptr);
}

} // namespace
} // namespace corvane
