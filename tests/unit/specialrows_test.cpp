/*
 * Checks the rows that BuildSpecialInfoRows makes for the image information table from a
 * TIOParamsVals record and a path. Each test fills a record, builds the rows and reads them back
 * by caption through the helpers below. The format group follows FileType, the video rows follow
 * the extension of the path, and the marker, IPTC and EXIF groups follow what the record holds,
 * each opened by a separator row. Captions, their order and the help texts are compared in full,
 * so a change to the builder's texts or order needs the same change in the tables here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inforows/inforows.h"
#include "inforows/metarows.h"
#include "image/ielists.h"
#include "image/ioparams.h"

namespace corvane {
namespace {

using TCaptions = std::vector<std::string>;

// A separator has no caption of its own, so it is written as "|". That way one comparison covers
// both the order of the rows and the places of the separators.
TCaptions Captions(const TInfoRows& rows) {
    TCaptions out;
    for (const TInfoRow& r : rows) out.push_back(r.Separator ? std::string("|") : r.Parameter);
    return out;
}

// Returns the first row with the caption, or null. The pointer leads into the given rows: it dies
// with them, and with a temporary argument it holds only to the end of the full expression. Using
// -> on the result requires that the row exists.
const TInfoRow* FindRow(const TInfoRows& rows, const std::string& caption) {
    for (const TInfoRow& r : rows)
        if (!r.Separator && r.Parameter == caption) return &r;
    return nullptr;
}

// Returns a copy, so it can be called on rows built in the same expression. A missing row gives a
// text naming the caption, which makes the comparison fail with a readable message and keeps a
// missing row apart from one with an empty value.
std::string ValueOf(const TInfoRows& rows, const std::string& caption) {
    const TInfoRow* r = FindRow(rows, caption);
    return r ? r->Value : "<no row " + caption + ">";
}

// The whole EXIF group in table order, without its leading separator. The rows appear together: a
// field that was not set still has its row.
const TCaptions kEXIFCaptions = {"EXIF_ImageDescription",
                                 "EXIF_Make",
                                 "EXIF_Model",
                                 "EXIF_Orientation",
                                 "EXIF_XResolution",
                                 "EXIF_YResolution",
                                 "EXIF_ResolutionUnit",
                                 "EXIF_Software",
                                 "EXIF_DateTime",
                                 "EXIF_WhitePoint",
                                 "EXIF_PrimaryChromaticities",
                                 "EXIF_YCbCrCoefficients",
                                 "EXIF_YCbCrPositioning",
                                 "EXIF_ReferenceBlackWhite",
                                 "EXIF_Copyright",
                                 "EXIF_ExposureTime",
                                 "EXIF_FNumber",
                                 "EXIF_ExposureProgram",
                                 "EXIF_ISOSpeedRatings",
                                 "EXIF_ExifVersion",
                                 "EXIF_DateTimeOriginal",
                                 "EXIF_DateTimeDigitized",
                                 "EXIF_CompressedBitsPerPixel",
                                 "EXIF_ShutterSpeedValue",
                                 "EXIF_ApertureValue",
                                 "EXIF_BrightnessValue",
                                 "EXIF_ExposureBiasValue",
                                 "EXIF_MaxApertureValue",
                                 "EXIF_SubjectDistance",
                                 "EXIF_MeteringMode",
                                 "EXIF_LightSource",
                                 "EXIF_Flash",
                                 "EXIF_FocalLength",
                                 "EXIF_SubsecTime",
                                 "EXIF_SubsecTimeOriginal",
                                 "EXIF_SubsecTimeDigitized",
                                 "EXIF_FlashPixVersion",
                                 "EXIF_ColorSpace",
                                 "EXIF_ExifImageWidth",
                                 "EXIF_ExifImageHeight",
                                 "EXIF_RelatedSoundFile",
                                 "EXIF_FocalPlaneXResolution",
                                 "EXIF_FocalPlaneYResolution",
                                 "EXIF_FocalPlaneResolutionUnit",
                                 "EXIF_ExposureIndex",
                                 "EXIF_SensingMethod",
                                 "EXIF_FileSource",
                                 "EXIF_SceneType"};

// One format with the exact captions its group must show.
struct TFormatCase {
    const char* name;
    // A plain int, so that the table can also hold a code that belongs to no format, such as 99.
    int fileType;
    // Must not end in .avi, or the video rows would be added to the captions.
    const char* path;
    // An empty list means that no row at all may appear.
    TCaptions captions;
};

// JP2 and J2K are separate codes, and only JP2 has rows. WMF, EMF, the unknown type and the
// unregistered code 99 must give an empty table and not an error.
const TFormatCase kFormatCases[] = {
    {"BMP", iefBMP, "/p/a.bmp", {"BMP_Compression", "BMP_Version"}},
    {"GIF",
     iefGIF,
     "/p/a.gif",
     {"GIF_Background", "GIF_DelayTime", "GIF_FlagTranspColor", "GIF_ImageIndex", "GIF_ImageCount", "GIF_Interlaced",
      "GIF_Ratio", "GIF_TranspColor", "GIF_Version", "GIF_WinHeight", "GIF_WinWidth", "GIF_XPos", "GIF_YPos",
      "GIF_Comments"}},
    {"JPEG",
     iefJPEG,
     "/p/a.jpg",
     {"JPEG_ColorSpace", "JPEG_DCTMethod", "JPEG_OptimalHuffman", "JPEG_Progressive", "JPEG_Quality", "JPEG_Smooth",
      "JPEG_Scale", "JPEG_WarningTot", "JPEG_WarningCode", "JPEG_OriginalWidth", "JPEG_OriginalHeight"}},
    {"JP2", iefJP2, "/p/a.jp2", {"J2000_ColorSpace", "J2000_Rate", "J2000_ScalableBy"}},
    {"J2K", iefJ2K, "/p/a.j2k", {}},
    {"PCX", iefPCX, "/p/a.pcx", {"PCX_Compression", "PCX_Version"}},
    {"TIFF",
     iefTIFF,
     "/p/a.tif",
     {"TIFF_Compression", "TIFF_CompressionTag", "TIFF_DocumentName", "TIFF_EnableAdjustOrientation",
      "TIFF_ImageDescription", "TIFF_ImageIndex", "TIFF_ImageCount", "TIFF_PageCount", "TIFF_PageName",
      "TIFF_PageNumber", "TIFF_PhotometInterpret", "TIFF_PlanarConf", "TIFF_XPos", "TIFF_YPos", "TIFF_Orientation"}},
    {"CUR", iefCUR, "/p/a.cur", {"CUR_ImageIndex", "CUR_XHotSpot", "CUR_YHotSpot", "CUR_Background"}},
    {"ICO", iefICO, "/p/a.ico", {"ICO_ImageIndex", "ICO_Background"}},
    {"PNG", iefPNG, "/p/a.png", {"PNG_Interlaced", "PNG_Background", "PNG_Filter", "PNG_Compression"}},
    {"TGA",
     iefTGA,
     "/p/a.tga",
     {"TGA_XPos", "TGA_YPos", "TGA_Compressed", "TGA_Descriptor", "TGA_Author", "TGA_Date", "TGA_ImageName",
      "TGA_Background", "TGA_AspectRatio", "TGA_Gamma", "TGA_GrayLevel"}},
    {"PXM", iefPXM, "/p/a.ppm", {"PXM_Comments"}},
    {"WMF", iefWMF, "/p/a.wmf", {}},
    {"EMF", iefEMF, "/p/a.emf", {}},
    {"Unknown", iefUnknown, "/p/a.xyz", {}},
    {"Unregistered code", 99, "/p/a.xyz", {}},
};

TEST(SpecialRows, EveryFormatGroupHasItsCaptionsInOrder) {
    for (const TFormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps one format's settings out of the next. The fields stay
        // at their defaults, so this also shows that a format row does not depend on its field
        // being set.
        TIOParamsVals params;
        params.FileType = c.fileType;
        const TInfoRows rows = BuildSpecialInfoRows(params, c.path);
        EXPECT_EQ(Captions(rows), c.captions);
        // Holds for the format groups. The EXIF group has a row with an empty help text,
        // EXIF_Make, and is checked in a test of its own.
        for (const TInfoRow& r : rows) EXPECT_FALSE(r.Help.empty()) << r.Parameter;
    }
}

// One field set on a fresh record and the text its row must show.
struct TValueCase {
    const char* name;
    int fileType;
    // Changes the record after FileType is set. An empty function leaves the defaults, which is
    // how the default TIFF code "1 None" and the empty comment list are checked.
    std::function<void(TIOParamsVals&)> set;
    const char* caption;
    const char* value;
};

// Covers how each kind of field becomes text. Enumerations show their name, or their number if
// they have none: TIFF_Compression 10 gives "10". TIFF_CompressionTag shows the code and a name,
// or the code alone, as with 12345. Flags show true or false, and real numbers drop needless
// digits, so 1.0 gives "1" and 2.2 stays "2.2".
TEST(SpecialRows, FormatRowsShowTheRecordInTheirForms) {
    // Colours show as one decimal number with red in the lowest byte: red 255 gives 255, green 128
    // gives 128 * 256 = 32768, blue 255 gives 255 * 65536 = 16711680, and white gives 16777215. A
    // date is a count of days with the time as its fraction, so adding 0.5 means noon and shows
    // "12:00:00"; a date without a fraction shows no time.
    const TValueCase cases[] = {
        {"BMP version", iefBMP, [](TIOParamsVals& p) { p.BMP_Version = ioBMP_BM3; }, "BMP_Version", "BMP_BM3"},
        {"BMP compression", iefBMP, [](TIOParamsVals& p) { p.BMP_Compression = ioBMP_UNCOMPRESSED; }, "BMP_Compression",
         "BMP_UNCOMPRESSED"},
        {"TIFF LZW", iefTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_LZW; }, "TIFF_Compression",
         "TIFF_LZW"},
        {"TIFF unknown", iefTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_UNKNOWN; }, "TIFF_Compression",
         "TIFF_UNKNOWN"},
        {"TIFF unnamed", iefTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = static_cast<TIOTIFFCompression>(10); },
         "TIFF_Compression", "10"},
        {"TIFF Deflate code", iefTIFF, [](TIOParamsVals& p) { p.TIFF_CompressionTag = 8; }, "TIFF_CompressionTag",
         "8 Deflate"},
        {"TIFF LogLuv code", iefTIFF, [](TIOParamsVals& p) { p.TIFF_CompressionTag = 34676; }, "TIFF_CompressionTag",
         "34676 SGI LogLuv"},
        {"TIFF PackBits code", iefTIFF, [](TIOParamsVals& p) { p.TIFF_CompressionTag = 32773; }, "TIFF_CompressionTag",
         "32773 PackBits"},
        {"TIFF unnamed code", iefTIFF, [](TIOParamsVals& p) { p.TIFF_CompressionTag = 12345; }, "TIFF_CompressionTag",
         "12345"},
        {"TIFF default code", iefTIFF, [](TIOParamsVals&) {}, "TIFF_CompressionTag", "1 None"},
        {"TIFF photometric", iefTIFF, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = ioTIFF_CIELAB; },
         "TIFF_PhotometInterpret", "TIFF_CIELAB"},
        {"TIFF document", iefTIFF, [](TIOParamsVals& p) { p.TIFF_DocumentName = "scan 7"; }, "TIFF_DocumentName",
         "scan 7"},
        {"TIFF orientation flag", iefTIFF, [](TIOParamsVals& p) { p.TIFF_EnableAdjustOrientation = true; },
         "TIFF_EnableAdjustOrientation", "true"},
        {"GIF white", iefGIF, [](TIOParamsVals& p) { p.GIF_Background = CreateRGB(255, 255, 255); }, "GIF_Background",
         "16777215"},
        {"GIF red", iefGIF, [](TIOParamsVals& p) { p.GIF_TranspColor = CreateRGB(255, 0, 0); }, "GIF_TranspColor",
         "255"},
        {"GIF blue", iefGIF, [](TIOParamsVals& p) { p.GIF_Background = CreateRGB(0, 0, 255); }, "GIF_Background",
         "16711680"},
        {"GIF comments", iefGIF,
         [](TIOParamsVals& p) {
             // Several comments share one row, joined with a comma and a space in the order they
             // were added. With none added the row remains and its value is empty.
             p.GIF_Comments->Add("one");
             p.GIF_Comments->Add("two");
         },
         "GIF_Comments", "one, two"},
        {"GIF no comments", iefGIF, [](TIOParamsVals&) {}, "GIF_Comments", ""},
        {"GIF version", iefGIF, [](TIOParamsVals& p) { p.GIF_Version = "GIF87a"; }, "GIF_Version", "GIF87a"},
        {"GIF delay", iefGIF, [](TIOParamsVals& p) { p.GIF_DelayTime = -1; }, "GIF_DelayTime", "-1"},
        {"GIF interlaced", iefGIF, [](TIOParamsVals& p) { p.GIF_Interlaced = false; }, "GIF_Interlaced", "false"},
        {"JPEG colour space", iefJPEG, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_YCbCrK; }, "JPEG_ColorSpace",
         "JPEG_YCbCrK"},
        {"JPEG scale", iefJPEG, [](TIOParamsVals& p) { p.JPEG_Scale = ioJPEG_EIGHTH; }, "JPEG_Scale", "JPEG_EIGHTH"},
        {"JPEG DCT", iefJPEG, [](TIOParamsVals& p) { p.JPEG_DCTMethod = ioJPEG_FLOAT; }, "JPEG_DCTMethod",
         "JPEG_FLOAT"},
        {"JPEG quality", iefJPEG, [](TIOParamsVals& p) { p.JPEG_Quality = 87; }, "JPEG_Quality", "87"},
        {"JPEG progressive", iefJPEG, [](TIOParamsVals& p) { p.JPEG_Progressive = true; }, "JPEG_Progressive", "true"},
        {"J2000 rate", iefJP2, [](TIOParamsVals& p) { p.J2000_Rate = 1.0; }, "J2000_Rate", "1"},
        {"J2000 colour space", iefJP2, [](TIOParamsVals& p) { p.J2000_ColorSpace = ioJ2000_YCbCr; }, "J2000_ColorSpace",
         "J2000_YCbCr"},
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
        {"PNG background", iefPNG, [](TIOParamsVals& p) { p.PNG_Background = CreateRGB(0, 128, 0); }, "PNG_Background",
         "32768"},
        {"TGA midnight", iefTGA, [](TIOParamsVals& p) { p.TGA_Date = EncodeDate(2003, 7, 14); }, "TGA_Date",
         "2003-07-14"},
        {"TGA date and time", iefTGA, [](TIOParamsVals& p) { p.TGA_Date = EncodeDate(2003, 7, 14) + 0.5; }, "TGA_Date",
         "2003-07-14 12:00:00"},
        {"TGA gamma", iefTGA, [](TIOParamsVals& p) { p.TGA_Gamma = 2.2; }, "TGA_Gamma", "2.2"},
        {"TGA aspect", iefTGA, [](TIOParamsVals& p) { p.TGA_AspectRatio = 1.0; }, "TGA_AspectRatio", "1"},
        {"TGA author", iefTGA, [](TIOParamsVals& p) { p.TGA_Author = "Ann"; }, "TGA_Author", "Ann"},
        {"TGA compressed", iefTGA, [](TIOParamsVals& p) { p.TGA_Compressed = false; }, "TGA_Compressed", "false"},
        {"PXM comments", iefPXM,
         [](TIOParamsVals& p) {
             // An empty comment is not skipped: it keeps its place, and the joined text begins
             // with the comma.
             p.PXM_Comments->Add("");
             p.PXM_Comments->Add("made by hand");
         },
         "PXM_Comments", ", made by hand"},
    };
    for (const TValueCase& c : cases) {
        // Puts the case name in each failure message; all cases fail on the same line, so the line
        // alone would not tell them apart.
        SCOPED_TRACE(c.name);
        TIOParamsVals params;
        params.FileType = c.fileType;
        // Runs on the record before the rows are built; the rows are made anew from it for this
        // case.
        c.set(params);
        // The path has no extension, so the group is chosen by FileType alone and no video rows
        // join in.
        EXPECT_EQ(ValueOf(BuildSpecialInfoRows(params, "/p/file"), c.caption), c.value);
    }
}

// Spot checks of the spacing that is easily lost when the texts are edited: the two spaces after a
// line feed, the double space after "CUR", and the space before a line feed. The texts are
// compared as they stand, odd wording included.
TEST(SpecialRows, HelpTextsKeepTheirLineBreaksAndSpacing) {
    TIOParamsVals params;
    params.FileType = iefBMP;
    TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.bmp");
    EXPECT_EQ(FindRow(rows, "BMP_Compression")->Help,
              "Specifies compression method.\n  Only 16 or 256 color bitmap can be saved with RLE compression.");
    // Only the file type changes; the record is used again. The assignment below replaces the
    // rows, so no pointer from FindRow may be kept across it.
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

// Every caption and help text of the format groups, the video rows and the EXIF group, in the
// order the table shows them: caption, "|", help text, with a backslash and n for each line feed.
constexpr const char* kCaptionsAndHelpTexts = R"golden(
BMP_Compression|Specifies compression method.\n  Only 16 or 256 color bitmap can be saved with RLE compression.
BMP_Version|Specifies version of the BMP file.\nBMP_BM is old Windows bitmap.\nBMP_BM3 is Windows 3.x or newer bitmap.\nBMOS2V1 is IBM OS/2 version 1.x bitmap.\nBMOS2V2 is IBM OS/2 version 2.x bitmap.
GIF_Background|GIF_Background is the background color of the GIF.
GIF_DelayTime|GIF_DelayTime is the time (in 1/100 s) the frame remains showed.
GIF_FlagTranspColor|If True the GIF_TranspColor color is valid (the image has a transparency color).
GIF_ImageIndex|The index (from 0) of the image.
GIF_ImageCount|Specifies the image count of the last GIF loaded.
GIF_Interlaced|If True the image is interlaced.
GIF_Ratio|Aspect ratio.
GIF_TranspColor|GIF_TranspColor is the transparency coolor (If GIF_FlagTranspColor is True).
GIF_Version|GIF_Version can be 'GIF89a' or 'GIF87a'.
GIF_WinHeight|GIF_WinHeight is the height of the window where GIF is showed.
GIF_WinWidth|GIF_WinWidth is the width of the window where GIF is showed.
GIF_XPos|GIF_XPos is the top-left X coordinate where the frame will be showed.
GIF_YPos|GIF_YPos is the top-left Y coordinate where the frame will be showed.
GIF_Comments|Contains the text comments contained in a GIF file.
JPEG_ColorSpace|JPEG_RGB is separate RGB channels.\nJPEG_GRAYLEV is unique intensity channel (gray levels).\nJPEG_YCbCr three channels (CCIR Recommendation 601-1)\nJPEG_CMYK four channels (Cyan Magenta Yellow Black) - linear convertion\nJPEG_YCbCrK four channels (YCbCr and Black)
JPEG_DCTMethod|Specify the DCT method.\nJPEG_ISLOW is slow but accurate integer algorithm.\nJPEG_IFAST is faster, less accurate integer method.\nJPEG_FLOAT is a floating-point method (machine dependent).
JPEG_OptimalHuffman|Specifies if jpeg compressor have to use an optimal huffman table (more compression)), instead standard table.
JPEG_Progressive|Specifies if this is a progressive jpeg.
JPEG_Quality|Quality factor, from 1 to 100. \nThe higher the value, the better the image quality, and the larger resultant memory needed.
JPEG_Smooth|Smoothing factor (0 is none, 100 is max). \nIf JPEG_Smooth is not zero, the jpeg compressor smooth the image before compress it. This improves compression.
JPEG_Scale|JPEGScale defines the sizes of loaded JPEG image. \nThis proprety affects the speed of load.\nAllowed values are:\nJPEG_AUTOCALC : self calculates JPEGScale to mach Params.Width and Params.Height properties;\nJPEG_FULLSIZE : full size image (default).\nJPEG_HALF : 1/2 of the full size;\nJPEG_QUARTER : 1/4 of the full size;\nJPEG_EIGHTH : 1/8 of the full size.
JPEG_WarningTot|JPEG_WarningTot is the count of all warnings encountered during loading a Jpeg.
JPEG_WarningCode|JPEG_WarningCode is the last warning code encountered during loading a Jpeg.
JPEG_OriginalWidth|JPEG_OriginalWidth specifies the original width when the jpeg image is scaled.
JPEG_OriginalHeight|JPEG_OriginalHeight specifies the original height when the jpeg image is scaled.
J2000_ColorSpace|Specifies the saved/loaded color space. \nAllowed values:\nJ2000_GRAYLEV : gray scale image\nJ2000_RGB : RGB image\nJ2000_YcbCr : YcbCr image
J2000_Rate|Specifies the compression rate to apply. \nAllowed values from 0 to 1, where 1 is no compression (lossless mode).
J2000_ScalableBy|Specifies the progression order. \nIt can be:\nJ2000_Rate : layer-resolution-component-position (LRCP) progressive (i.e., rate scalable)\nJ2000_Resolution : resolution-layer-component-position (RLCP) progressive (i.e., resolution scalable)
PCX_Compression|PCX_Compression is the compression type for PCX image format.\nPCX_UNCOMPRESSED is uncompressed PCX (incompatible with most PCX readers).\nPCX_RLE is compressed PCX (standard PCX).
PCX_Version|PCX version (5 is the default).
TIFF_Compression|Specifies the compression type for TIFF image format.\nTIFF_UNCOMPRESSED is uncompressed TIFF\nTIFF_CCITT1D is bilevel Huffman compression.\nTIFF_G3FAX1D is bilevel Group 3 CCITT compression, monodimensional.\nTIFF_G3FAX2D is bilevel Group 3 CCITT compression, bidimensional.\nTIFF_G4FAX is bilevel Group 4 CCITT compression, bidimensional.\nTIFF_OLDJPEG is ver.6.0 jpeg compression (unsupported).\nTIFF_JPEG is jpeg compression (unsupported).\nTIFF_PACKBITS is RLE compression.\nTIFF_UNKNOWN is an unknown compression
TIFF_CompressionTag|The Compression tag as the file stores it: its code and name.\nTIFF_Compression names only the codes above; Deflate, for one, shows TIFF_UNKNOWN there and "8 Deflate" here.
TIFF_DocumentName|Specifiy the document name field of a TIFF image format.
TIFF_EnableAdjustOrientation|When TIFF_EnableAdjustOrientation is True program rotate loaded image as specified in the TIFF file. (default True).
TIFF_ImageDescription|Specifiy the image description field of a TIFF image format.
TIFF_ImageIndex|TIFF_ImageIndex is the index (from 0) of the image.
TIFF_ImageCount|Specifies the image count of the last TIFF loaded.
TIFF_PageCount|Number of pages in TIFF file
TIFF_PageName|Page name field in TIFF image format.
TIFF_PageNumber|Page number.
TIFF_PhotometInterpret|Photometric interpretation.
TIFF_PlanarConf|Planar configuration.
TIFF_XPos|X top-left position of the original scanned image.
TIFF_YPos|Ytop-left position of the original scanned image.
TIFF_Orientation|The orientation of the original image.
CUR_ImageIndex|The index (from 0) of the image. A CUR  file can contains multple images inside.
CUR_XHotSpot|The hot spot point of the cursor image.
CUR_YHotSpot|The hot spot point of the cursor image.
CUR_Background|CUR_Background is the background color where to merge loaded image.
ICO_ImageIndex|The index (from 0) of the image. \nAn ICO file can contains multple images inside.
ICO_Background|ICO_Background is the background color where to merge loaded image.
PNG_Interlaced|If True the image is interlaced.
PNG_Background|Specifies the background color of the image
PNG_Filter|Set the filter to apply. \nThis can have a significant impact on the size and encoding speed and a somewhat lesser impact on the decoding speed of an image.
PNG_Compression|PNG_Compression changes how much time PNG-compressor spends on trying to compress the image data.\nThis property accept values from 0 (no compression) to 9 (best compression).
TGA_XPos|TGA_XPos is the top-left X coordinate where the image will be showed
TGA_YPos|TGA_YPos is the top-left Y coordinate where the image will be showed
TGA_Compressed|Set TGA_Compressed property to True to compress TGA image (RLE compression).
TGA_Descriptor|TGA_Descriptor contains the descriptor of the TGA file.
TGA_Author|TGA_Author contains the author name of the TGA file.
TGA_Date|TGA_Date contains the date/time creation of the TGA file.
TGA_ImageName|TGA_ImageName contains the image name of the TGA file.
TGA_Background|TGA_Background contains the image background (or transparency) color.
TGA_AspectRatio|TGA_AspectRatio contains the pixel aspect ratio (pixel width/height) of the TGA image
TGA_Gamma|TGA_Gamma contains the gamma value of the TGA image
TGA_GrayLevel|If TGA_GrayLevel is True the image will be saved as gray levels.
PXM_Comments|PXM_Comments contains a list of the comments found inside (or to write in) PPM, PBM or PGM file.
AVI_FrameCount|Specifies how many frames contains last loaded AVI file.
AVI_FrameDelayTime|AVI_FrameDelayTime is the time in milliseconds the image will be showed on playing.
EXIF_ImageDescription|Describes the image
EXIF_Make|
EXIF_Model|Shows model number of digicam
EXIF_Orientation|The orientation of the camera relative to the scene, when the image was captured
EXIF_XResolution|Display/Print resolution of image. \nDefault value is 1/72inch, but it has no mean because personal computer doesn't use this value to display/print out.
EXIF_YResolution|Display/Print resolution of image. \nDefault value is 1/72inch, but it has no mean because personal computer doesn't use this value to display/print out.
EXIF_ResolutionUnit|Unit of XResolution/YResolution.
EXIF_Software|Shows firmware(internal software of digicam) version number
EXIF_DateTime|Date/Time of image was last modified. \nData format is 'YYYY:MM:DD HH:MM:SS'
EXIF_WhitePoint|Defines chromaticity of white point of the image.\nIf the image uses CIE Standard Illumination D65(known as international standard of 'daylight'), the values are '3127/10000,3290/10000'.
EXIF_PrimaryChromaticities|Defines chromaticity of the primaries of the image.\nIf the image uses CCIR Recommendation 709 primaries, values are '640/1000,330/1000,300/1000,600/1000,150/1000,0/1000'.
EXIF_YCbCrCoefficients|When image format is YCbCr, this value shows a constant to translate it to RGB format.\nIn usual, values are '0.299/0.587/0.114'.
EXIF_YCbCrPositioning|When image format is YCbCr and uses 'Subsampling' (cropping of chroma data, all the digicam do that), \ndefines the chroma sample point of subsampling pixel array.
EXIF_ReferenceBlackWhite|Shows reference value of black point/white point. \nIn case of YCbCr format, first 2 show black/white of Y, next 2 are Cb, last 2 are Cr. \nIn case of RGB format, first 2 show black/white of R, next 2 are G, last 2 are B.
EXIF_Copyright|Shows copyright information
EXIF_ExposureTime|Exposure time (reciprocal of shutter speed). Unit is second.
EXIF_FNumber|The actual F-number(F-stop) of lens when the image was taken.
EXIF_ExposureProgram|Exposure program that the camera used when image was taken.
EXIF_ISOSpeedRatings|CCD sensitivity equivalent to Ag-Hr film speedrate.
EXIF_ExifVersion|Exif version number.\nIf the picture is based on Exif V2.1, value is '0210'.
EXIF_DateTimeOriginal|Date/Time of original image taken. \nThis value should not be modified by user program. \nData format is 'YYYY:MM:DD HH:MM:SS'.\nIf clock has not set or digicam doesn't have clock, the field may be filled with spaces.
EXIF_DateTimeDigitized|Date/Time of image digitized. \nUsually, it contains the same value of DateTimeOriginal. \nData format is 'YYYY:MM:DD HH:MM:SS'. \nIf clock has not set or digicam doesn't have clock, the field may be filled with spaces.
EXIF_CompressedBitsPerPixel|The average compression ratio of JPEG (rough estimate)
EXIF_ShutterSpeedValue|Shutter speed by APEX value. \nTo convert this value to ordinary 'Shutter Speed'; calculate this value's power of 2, then reciprocal. \nFor example, if the ShutterSpeedValue is '4', shutter speed is 1/(24)=1/16 second.
EXIF_ApertureValue|The actual aperture value of lens when the image was taken. Unit is APEX. \nTo convert this value to ordinary F-number (F-stop), calculate this value's power of root 2 (=1.4142). \nFor example, if the ApertureValue is '5', F-number is 1.41425 = F5.6.
EXIF_BrightnessValue|Brightness of taken subject, unit is APEX. \nTo calculate Exposure(Ev) from BrigtnessValue(Bv), you must add SensitivityValue(Sv).\nEv=Bv+Sv   Sv=log2(ISOSpeedRating/3.125)\nISO100:Sv=5, ISO200:Sv=6, ISO400:Sv=7, ISO125:Sv=5.32.
EXIF_ExposureBiasValue|Exposure bias(compensation) value of taking picture. Unit is APEX(EV).
EXIF_MaxApertureValue|Maximum aperture value of lens. \nYou can convert to F-number by calculating power of root 2 (same process of ApertureValue).
EXIF_SubjectDistance|Distance to focus point, unit is meter.
EXIF_MeteringMode|Exposure metering method.
EXIF_LightSource|Light source, actually this means white balance setting.
EXIF_Flash|Flash
EXIF_FocalLength|Focal length of lens used to take image. \nUnit is millimeter.
EXIF_SubsecTime|Some of digicam can take 2~30 pictures per second, \nbut DateTime/DateTimeOriginal/DateTimeDigitized tag can't record the sub-second time. \nSubsecTime tag is used to record it.\nFor example, DateTimeOriginal = '1996:09:01 09:15:30', SubSecTimeOriginal = '130', Combined original time is '1996:09:01 09:15:30.130'
EXIF_SubsecTimeOriginal|Some of digicam can take 2~30 pictures per second, \nbut DateTime/DateTimeOriginal/DateTimeDigitized tag can't record the sub-second time. \nSubsecTime tag is used to record it.\nFor example, DateTimeOriginal = '1996:09:01 09:15:30', SubSecTimeOriginal = '130', Combined original time is '1996:09:01 09:15:30.130'
EXIF_SubsecTimeDigitized|Some of digicam can take 2~30 pictures per second, \nbut DateTime/DateTimeOriginal/DateTimeDigitized tag can't record the sub-second time. \nSubsecTime tag is used to record it.\nFor example, DateTimeOriginal = '1996:09:01 09:15:30', SubSecTimeOriginal = '130', Combined original time is '1996:09:01 09:15:30.130'
EXIF_FlashPixVersion|Stores FlashPix version. \nIf the image data is based on FlashPix formar Ver.1.0, value is '0100'.
EXIF_ColorSpace|Defines Color Space. \nDCF image must use sRGB color space so value is always '1'. \nIf the picture uses the other color space, value is '65535':Uncalibrated.
EXIF_ExifImageWidth|Size of main image.
EXIF_ExifImageHeight|Size of main image.
EXIF_RelatedSoundFile|If this digicam can record audio data with image, shows name of audio data.
EXIF_FocalPlaneXResolution|Pixel density at CCD's position. \nIf you have MegaPixel digicam and take a picture by lower resolution(e.g.VGA mode), \nthis value is re-sampled by picture resolution. \nIn such case, FocalPlaneResolution is not same as CCD's actual resolution.
EXIF_FocalPlaneYResolution|Pixel density at CCD's position. \nIf you have MegaPixel digicam and take a picture by lower resolution(e.g.VGA mode), \nthis value is re-sampled by picture resolution. \nIn such case, FocalPlaneResolution is not same as CCD's actual resolution.
EXIF_FocalPlaneResolutionUnit|Unit of FocalPlaneXResoluton/FocalPlaneYResolution.
EXIF_ExposureIndex|Same as ISOSpeedRatings but data type is unsigned rational. \nOnly Kodak's digicam uses this tag instead of ISOSpeedRating.
EXIF_SensingMethod|Shows type of image sensor unit. \n'2' means 1 chip color area sensor, most of all digicam use this type.
EXIF_FileSource|Indicates the image source.
EXIF_SceneType|Indicates the type of scene.
)golden";

// Rebuilds the list of expected rows from the text above, then collects the rows the program
// shows, group by group, and compares the two line by line. The text and the sequence of groups
// collected here have to stay in the same order.
TEST(SpecialRows, EveryHelpTextLetterForLetter) {
    std::vector<std::string> expected;
    // The raw string starts with the line feed that follows its opening delimiter. Skipping that
    // one character keeps an empty first row out of the list.
    std::string text = kCaptionsAndHelpTexts + 1;
    // Takes one line per round, from at up to the next line feed. The text ends with a line feed,
    // so the last row is closed like the others and nothing is left over when find reports no
    // more.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line;
        for (size_t i = at; i < end; ++i) {
            // In a raw string a backslash and an n stay two characters, so they are turned into a
            // line feed here. The test against end keeps the look at the next character inside the
            // line; a backslash in last place is copied as it is.
            const bool lineFeed = text[i] == '\\' && i + 1 < end && text[i + 1] == 'n';
            line += lineFeed ? '\n' : text[i];
            // Steps over the n of the pair. For example, the four characters a, backslash, n, b
            // become three: a, line feed, b.
            if (lineFeed) ++i;
        }
        expected.push_back(line);
    }

    std::vector<std::string> shown;
    // Appends to one list over all calls, in the form the expected lines have. Separators are left
    // out because the text has no line for them, so their places are checked in other tests.
    auto collect = [&shown](const TIOParamsVals& params, const std::string& path) {
        for (const TInfoRow& r : BuildSpecialInfoRows(params, path))
            if (!r.Separator) shown.push_back(r.Parameter + "|" + r.Help);
    };
    // The order must match the text above. Types without rows, such as J2K, WMF and EMF, are not
    // listed, since they would add nothing.
    for (int fileType : {iefBMP, iefGIF, iefJPEG, iefJP2, iefPCX, iefTIFF, iefCUR, iefICO, iefPNG, iefTGA, iefPXM}) {
        TIOParamsVals params;
        params.FileType = fileType;
        collect(params, "/p/file");
    }
    // FileType keeps its default here and for the EXIF record. That default must have no format
    // rows, or extra lines would appear between the groups.
    TIOParamsVals video;
    collect(video, "/p/movie.avi");
    TIOParamsVals exif;
    // The flag alone brings the full group, with each field at its default; help texts do not
    // depend on the values.
    exif.EXIF_HasData = true;
    collect(exif, "/p/file");

    // Fatal, because the loop below uses one index for both lists. A row too many or too few would
    // also shift the rest and report a difference on nearly each line after it.
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i;
}

// The extension is taken from the last dot of the file name and compared without regard to case.
TEST(SpecialRows, VideoRowsFollowTheExtensionOnly) {
    struct Case {
        const char* path;
        int fileType;
        TCaptions captions;
    };
    // The near misses show where the extension ends and begins: .avi before .bmp is not the last
    // one, a dot in the folder name does not count, "avi" without a dot is a bare name, and "avix"
    // is longer. In odd.avi the video rows come after the format rows, with no separator between
    // them.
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
        // Set in each case, so the rows that stay away do so because of the path and not because
        // the fields are empty.
        params.AVI_FrameCount = 250;
        params.AVI_FrameDelayTime = 40;
        const TInfoRows rows = BuildSpecialInfoRows(params, c.path);
        EXPECT_EQ(Captions(rows), c.captions);
        // The values are read only where the rows are expected; elsewhere the comparison of
        // captions has already shown that there are none.
        if (!c.captions.empty()) {
            EXPECT_EQ(ValueOf(rows, "AVI_FrameCount"), "250");
            EXPECT_EQ(ValueOf(rows, "AVI_FrameDelayTime"), "40");
        }
    }
}

// Filling in EXIF fields is not enough: EXIF_HasData, left unset here, decides about the whole
// group. The marker and IPTC lists are empty, and an empty list adds neither a count row nor a
// separator.
TEST(SpecialRows, MetadataGroupsOnlyWhenTheRecordHoldsThem) {
    TIOParamsVals params;
    params.FileType = iefTIFF;
    // EXIF fields of a TIFF directory without the EXIF flag show nothing.
    params.EXIF_Orientation = 6;
    params.EXIF_Make = "Maker";
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.tif");
    // Fifteen is the length of the TIFF captions in the format table. If a row is added to that
    // group, this number has to follow.
    ASSERT_EQ(rows.size(), 15u); // the TIFF group alone
    // Separators come with the metadata groups, so a single one here would mean that such a group
    // was opened.
    for (const TInfoRow& r : rows) EXPECT_FALSE(r.Separator);
}

// Has all three metadata groups at once to fix their order after the format rows: markers, IPTC,
// EXIF. Each one starts with its own separator.
TEST(SpecialRows, JpegWithMarkersIptcAndExifShowsAllGroupsInOrder) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    // The length is passed because the data holds a zero byte: four letters, the zero and two more
    // bytes make 7. The row shows "JFIF", the part before the zero.
    params.JPEG_MarkerList->AddMarker(0xE0, "JFIF\0\x01\x02", 7);
    params.JPEG_MarkerList->AddMarker(0xFE, "hello", 5);
    // The first two numbers are the record and the dataset, which come back as "2:120" in the
    // hint; the last is the length of the text in bytes.
    params.IPTC_Info->AddBufferItem(2, 120, "A caption", 9);
    params.EXIF_HasData = true;
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");

    // Eleven format rows, then a separator, the count row and two markers, then a separator, the
    // count row and one item, and last a separator ahead of the EXIF captions added below.
    TCaptions expected = {"JPEG_ColorSpace",
                          "JPEG_DCTMethod",
                          "JPEG_OptimalHuffman",
                          "JPEG_Progressive",
                          "JPEG_Quality",
                          "JPEG_Smooth",
                          "JPEG_Scale",
                          "JPEG_WarningTot",
                          "JPEG_WarningCode",
                          "JPEG_OriginalWidth",
                          "JPEG_OriginalHeight",
                          "|",
                          "JPEG_Marker_Count",
                          "JPEG_Marker_0",
                          "JPEG_Marker_1",
                          "|",
                          "IPTC_Info_Count",
                          "IPTC_Info_0",
                          "|"};
    expected.insert(expected.end(), kEXIFCaptions.begin(), kEXIFCaptions.end());
    EXPECT_EQ(Captions(rows), expected);

    // The count row comes first, and the rows after it are numbered from 0 in the order of adding,
    // so a count of 2 goes with JPEG_Marker_0 and JPEG_Marker_1.
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_Count"), "2");
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_0"), "JFIF");
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_1"), "hello");
    EXPECT_EQ(FindRow(rows, "JPEG_Marker_Count")->Help, "Returns the markers count.");
    // All marker rows would share this hint; unlike the IPTC hint further down, it does not name
    // the kind of marker.
    EXPECT_EQ(FindRow(rows, "JPEG_Marker_1")->Help, "Get marker data.");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_Count"), "1");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_0"), "A caption");
    EXPECT_EQ(FindRow(rows, "IPTC_Info_Count")->Help, "Returns the items count.");
    // The hint names the IIM dataset, then tells what the row holds.
    EXPECT_EQ(FindRow(rows, "IPTC_Info_0")->Help, "2:120 Caption/Abstract\nReturns the string associated to the item.");
    for (const TInfoRow& r : rows) {
        // A separator may carry no text in any of its cells. Captions cannot show this, since it
        // writes "|" without looking at them.
        if (r.Separator) {
            EXPECT_TRUE(r.Parameter.empty() && r.Value.empty() && r.Help.empty());
        }
    }
}

// The smallest metadata group, checked by position: one marker adds three rows, namely separator,
// count and data.
TEST(SpecialRows, SingleCommentMarkerAfterTheFormatRows) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    params.JPEG_MarkerList->AddMarker(0xFE, "hello", 5);
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    // 11 format rows and 3 more make 14. Fatal, because the lines below index up to row 13
    // directly.
    ASSERT_EQ(rows.size(), 11u + 3u);
    EXPECT_TRUE(rows[11].Separator);
    EXPECT_EQ(rows[12].Parameter, "JPEG_Marker_Count");
    EXPECT_EQ(rows[12].Value, "1");
    EXPECT_EQ(rows[13].Parameter, "JPEG_Marker_0");
    EXPECT_EQ(rows[13].Value, "hello");
}

// Takes a pointer and a length, and ends at whichever comes first, a zero byte or the length. Both
// limits matter: marker data need not hold a zero, and it may go on after one.
TEST(SpecialRows, MarkerTextStopsAtZeroByteAndAtTheStoredLength) {
    // Four letters, two zeros and two letters make the 8 bytes. The text ends at the first zero,
    // so the MM after it does not show.
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("Exif\0\0MM"), 8), "Exif");
    // A zero in first place gives an empty text even though three letters follow.
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("\0abc"), 4), "");
    // Bytes beyond the length are never looked at, zero or not.
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("abcdef"), 3), "abc");
    EXPECT_EQ(MarkerDataText(reinterpret_cast<const uint8_t*>("abc"), 0), "");
    // A null pointer gives an empty text whatever the length says, so the pointer is tested before
    // any byte is read.
    EXPECT_EQ(MarkerDataText(nullptr, 5), "");

    // A heap block of exactly the marker's length, with no zero in it: a read past its end shows
    // under the address sanitizer.
    const size_t n = 64;
    // Allocated as a bare array because a string literal or std::string has a zero after its last
    // character, which would stop a read that went too far and hide it.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[n]);
    std::fill(block.get(), block.get() + n, uint8_t{'y'});
    // Also shows that the last byte is kept: a text one byte short would fail here.
    EXPECT_EQ(MarkerDataText(block.get(), n), std::string(n, 'y'));

    // Through the list: a marker without a zero byte shows exactly its bytes.
    TIOParamsVals params;
    params.FileType = iefJPEG;
    // 300 bytes is more than an 8-bit length could hold, so a length cut to one byte would show as
    // a shorter text. The cast below loses nothing, since 300 fits in 16 bits.
    const std::string data(300, 'x');
    params.JPEG_MarkerList->AddMarker(0xE2, data.data(), static_cast<uint16_t>(data.size()));
    // A marker without data is still stored and counted: it has its own row, with an empty value.
    params.JPEG_MarkerList->AddMarker(0xE3, nullptr, 0);
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_0"), data);
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_1"), "");
}

// Sets a spread of EXIF fields, checks the text of each, and then moves some codes out of the
// named range to see them shown as plain numbers.
TEST(SpecialRows, ExifRowsShowNamesScaledValuesAndDecimalFallBacks) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    params.EXIF_HasData = true;
    params.EXIF_Orientation = 6;
    // The two white point values are shown multiplied by 10000: 0.3127 gives 3127 and 0.329 gives
    // 3290.
    params.SetEXIF_WhitePoint(0, 0.3127);
    params.SetEXIF_WhitePoint(1, 0.329);
    // These are shown multiplied by 1000, not 10000: 0.64 gives 640 and 0.06 gives 60.
    const double primaries[] = {0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    for (int i = 0; i < 6; ++i) params.SetEXIF_PrimaryChromaticities(i, primaries[i]);
    // Shown without a scale, as are the black and white reference values below, so a factor
    // applied to all of the lists would be noticed.
    const double coefficients[] = {0.299, 0.587, 0.114};
    for (int i = 0; i < 3; ++i) params.SetEXIF_YCbCrCoefficients(i, coefficients[i]);
    const double blackWhite[] = {0, 255, 128, 255, 128, 255};
    for (int i = 0; i < 6; ++i) params.SetEXIF_ReferenceBlackWhite(i, blackWhite[i]);
    // Only the first of two speed values is set. The second keeps its default and is still shown,
    // hence "100, 0".
    params.SetEXIF_ISOSpeedRatings(0, 100);
    // 255 has a name, "other", while 4, set near the end of the test, has none and shows as a
    // number.
    params.EXIF_LightSource = 255;
    // Metering mode 1 shows as a bare number.
    params.EXIF_MeteringMode = 1;
    params.EXIF_Flash = 7;
    // The two unit fields are given different codes, 2 for inch and 3 for centimeter, so a row
    // that read the other field would be noticed.
    params.EXIF_ResolutionUnit = 2;
    params.EXIF_FocalPlaneResolutionUnit = 3;
    params.EXIF_XResolution = 72;
    // A real number below one is shown as a decimal fraction and not turned into 1/250.
    params.EXIF_ExposureTime = 0.004;
    params.EXIF_Make = "Maker";
    params.EXIF_DateTime = "2004:05:06 07:08:09";
    // Although the help text gives this code a meaning, the value row shows the number.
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
    EXPECT_EQ(ValueOf(rows, "EXIF_ExposureProgram"), "0"); // 0 has no name here

    // The Make row has its help cell, an empty one; the Y resolution shares the X text.
    ASSERT_NE(FindRow(rows, "EXIF_Make"), nullptr);
    // FindRow tells a missing row from one without help, so the null check above has to come
    // first. This is the one EXIF row whose help text is empty.
    EXPECT_EQ(FindRow(rows, "EXIF_Make")->Help, "");
    EXPECT_EQ(FindRow(rows, "EXIF_YResolution")->Help, FindRow(rows, "EXIF_XResolution")->Help);
    // The sub-second rows share one text, as the two resolution rows do. An edit for one of them
    // alone would break this and the full list of texts above.
    EXPECT_EQ(FindRow(rows, "EXIF_SubsecTime")->Help, FindRow(rows, "EXIF_SubsecTimeDigitized")->Help);
    EXPECT_EQ(FindRow(rows, "EXIF_Flash")->Help, "Flash");

    // The named orientations are 1 to 8. Here 0 lies just below them and 9, further down, just
    // above; both must be shown as numbers and not be used to look up a name.
    params.EXIF_Orientation = 0;
    params.EXIF_LightSource = 4;
    // Rows are a snapshot: changes to the record show up only after building them again.
    rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(ValueOf(rows, "EXIF_Orientation"), "0");
    EXPECT_EQ(ValueOf(rows, "EXIF_LightSource"), "4");
    params.EXIF_Orientation = 9;
    EXPECT_EQ(ValueOf(BuildSpecialInfoRows(params, "/p/a.jpg"), "EXIF_Orientation"), "9");
}

// Items are text by default and end at their first zero byte. The two version datasets, 1:00 and
// 2:00, are read as a number instead, provided that they are exactly two bytes long.
TEST(SpecialRows, IptcItemsShowTextUpToAZeroAndBinaryNumbersAsNumbers) {
    TIOParamsVals params;
    params.FileType = iefJPEG;
    // The same dataset may occur more than once. Each occurrence has its own row and counts in
    // IPTC_Info_Count; the two are not merged.
    params.IPTC_Info->AddBufferItem(2, 25, "key", 3);
    // Three bytes with a zero in the middle: the value shown is "a".
    params.IPTC_Info->AddBufferItem(2, 25, "a\0b", 3);
    // The high byte comes first: 0 * 256 + 4 = 4.
    params.IPTC_Info->AddBufferItem(2, 0, "\0\4", 2);   // record version
    // The two bytes differ and neither is zero, so the byte order shows: 1 * 256 + 2 = 258, while
    // the reverse order would give 513.
    params.IPTC_Info->AddBufferItem(1, 0, "\1\2", 2);   // model version
    // The same two bytes as the record version above, under a dataset that holds text. They are
    // not turned into 4; as text they begin with a zero and show as empty.
    params.IPTC_Info->AddBufferItem(2, 5, "\0\4", 2);   // a title of two bytes stays text
    // Three bytes under the version dataset fall back to text, which is empty because the first
    // byte is zero.
    params.IPTC_Info->AddBufferItem(2, 0, "\0\4\5", 3); // not the size of a number
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.jpg");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_Count"), "6");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_0"), "key");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_1"), "a");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_2"), "4");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_3"), "258");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_4"), "");
    EXPECT_EQ(ValueOf(rows, "IPTC_Info_5"), "");
    // IPTC data does not open the marker group: with no markers stored, even the marker count row
    // is absent.
    EXPECT_EQ(FindRow(rows, "JPEG_Marker_Count"), nullptr);
    // Each hint starts with the dataset the standard names.
    const char* const kDataSets[] = {"2:25 Keywords",      "2:25 Keywords",    "2:00 Record Version",
                                     "1:00 Model Version", "2:05 Object Name", "2:00 Record Version"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(FindRow(rows, "IPTC_Info_" + std::to_string(i))->Help,
                  std::string(kDataSets[i]) + "\nReturns the string associated to the item.");
    // FileType is left at its default, so the IPTC group does not depend on the image being a
    // JPEG.
    TIOParamsVals other;
    // Dataset 240 has no name in the hint, which then holds the two numbers and goes straight on
    // to the second line, with no blank after them.
    other.IPTC_Info->AddBufferItem(2, 240, "x", 1);
    // The rows are a temporary, which lives to the end of this statement; the pointer from FindRow
    // is used within it.
    EXPECT_EQ(FindRow(BuildSpecialInfoRows(other, "/p/a.jpg"), "IPTC_Info_0")->Help,
              "2:240\nReturns the string associated to the item.");
}

// Strings in the record may carry a closing zero from the file, or bytes after it. The rows cut
// them at the first zero, for format fields and EXIF fields alike.
TEST(SpecialRows, StringRowsEndAtTheirFirstZeroByte) {
    TIOParamsVals params;
    params.FileType = iefTIFF;
    // The explicit length keeps the zero inside the string: four letters and the zero make 5.
    // Without it the constructor would stop at the zero and there would be nothing to cut.
    params.TIFF_DocumentName = std::string("scan\0", 5);
    // Needed for the EXIF rows to appear; the file type is TIFF, so the group is not tied to JPEG
    // files.
    params.EXIF_HasData = true;
    params.EXIF_Make = std::string("NIKON\0", 6);
    // Four letters, the zero and four more letters make 9. The part after the zero must not reach
    // the row.
    params.EXIF_Model = std::string("E950\0junk", 9);
    const TInfoRows rows = BuildSpecialInfoRows(params, "/p/a.tif");
    // Comparing a std::string with a literal takes the length into account, so a zero byte left at
    // the end of the value would fail here although it prints the same.
    EXPECT_EQ(ValueOf(rows, "TIFF_DocumentName"), "scan");
    EXPECT_EQ(ValueOf(rows, "EXIF_Make"), "NIKON");
    EXPECT_EQ(ValueOf(rows, "EXIF_Model"), "E950");
    // The cut is made on the row's text and not in the record, which still has five letters and
    // the zero.
    EXPECT_EQ(params.EXIF_Make.size(), 6u); // the record keeps the byte
}

} // namespace
} // namespace corvane
