// The Special Info rows: the parameters of the file's format group, each captioned with the
// record field it shows, then the video rows and the metadata groups.
#include <string>

#include "formats/list.h"
#include "inforows/inforows.h"
#include "inforows/metarows.h"
#include "inforows/valueforms.h"
#include "imageio/imageio.h"

namespace corvane {

namespace {

constexpr TValueName kBMPCompressionNames[] = {{0, "BMP_UNCOMPRESSED"}, {1, "BMP_RLE"}};
constexpr TValueName kBMPVersionNames[] = {
    {0, "BMP_BM"}, {1, "BMP_BM3"}, {2, "BMP_BMOS2V1"}, {3, "BMP_BMOS2V2"}};
constexpr TValueName kJPEGColorSpaceNames[] = {
    {0, "JPEG_RGB"}, {1, "JPEG_GRAYLEV"}, {2, "JPEG_YCbCr"}, {3, "JPEG_CMYK"}, {4, "JPEG_YCbCrK"}};
constexpr TValueName kJPEGDCTMethodNames[] = {{0, "JPEG_ISLOW"}, {1, "JPEG_IFAST"}, {2, "JPEG_FLOAT"}};
constexpr TValueName kJPEGScaleNames[] = {
    {0, "JPEG_AUTOCALC"}, {1, "JPEG_FULLSIZE"}, {2, "JPEG_HALF"}, {3, "JPEG_QUARTER"}, {4, "JPEG_EIGHTH"}};
constexpr TValueName kJ2000ColorSpaceNames[] = {{0, "J2000_GRAYLEV"}, {1, "J2000_RGB"}, {2, "J2000_YCbCr"}};
constexpr TValueName kJ2000ScalableByNames[] = {{0, "J2000_Rate"}, {1, "J2000_Resolution"}};
constexpr TValueName kPCXCompressionNames[] = {{0, "PCX_UNCOMPRESSED"}, {1, "PCX_RLE"}};
constexpr TValueName kTIFFCompressionNames[] = {
    {0, "TIFF_UNCOMPRESSED"}, {1, "TIFF_CCITT1D"}, {2, "TIFF_G3FAX1D"}, {3, "TIFF_G3FAX2D"},
    {4, "TIFF_G4FAX"}, {5, "TIFF_LZW"}, {6, "TIFF_OLDJPEG"}, {7, "TIFF_JPEG"}, {8, "TIFF_PACKBITS"},
    {9, "TIFF_UNKNOWN"}};
constexpr TValueName kTIFFPhotometInterpretNames[] = {
    {0, "TIFF_WHITEISZERO"}, {1, "TIFF_BLACKISZERO"}, {2, "TIFF_RGB"}, {3, "TIFF_RGBPALETTE"},
    {4, "TIFF_TRANSPMASK"}, {5, "TIFF_CMYK"}, {6, "TIFF_YCBCR"}, {7, "TIFF_CIELAB"}};
constexpr TValueName kPNGFilterNames[] = {
    {0, "PNG_FILTER_NONE"}, {1, "PNG_FILTER_SUB"}, {2, "PNG_FILTER_PAETH"}};

void AppendBMPRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "BMP_Compression", EnumText(params.BMP_Compression, kBMPCompressionNames),
              "Specifies compression method.\n"
              "  Only 16 or 256 color bitmap can be saved with RLE compression.");
    AppendRow(rows, "BMP_Version", EnumText(params.BMP_Version, kBMPVersionNames),
              "Specifies version of the BMP file.\n"
              "BMP_BM is old Windows bitmap.\n"
              "BMP_BM3 is Windows 3.x or newer bitmap.\n"
              "BMOS2V1 is IBM OS/2 version 1.x bitmap.\n"
              "BMOS2V2 is IBM OS/2 version 2.x bitmap.");
}

void AppendGIFRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "GIF_Background", ColorText(params.GIF_Background),
              "GIF_Background is the background color of the GIF.");
    AppendRow(rows, "GIF_DelayTime", DecimalText(params.GIF_DelayTime),
              "GIF_DelayTime is the time (in 1/100 s) the frame remains showed.");
    AppendRow(rows, "GIF_FlagTranspColor", BoolText(params.GIF_FlagTranspColor),
              "If True the GIF_TranspColor color is valid (the image has a transparency color).");
    AppendRow(rows, "GIF_ImageIndex", DecimalText(params.GIF_ImageIndex),
              "The index (from 0) of the image.");
    AppendRow(rows, "GIF_ImageCount", DecimalText(params.GIF_ImageCount),
              "Specifies the image count of the last GIF loaded.");
    AppendRow(rows, "GIF_Interlaced", BoolText(params.GIF_Interlaced),
              "If True the image is interlaced.");
    AppendRow(rows, "GIF_Ratio", DecimalText(params.GIF_Ratio),
              "Aspect ratio.");
    AppendRow(rows, "GIF_TranspColor", ColorText(params.GIF_TranspColor),
              "GIF_TranspColor is the transparency coolor (If GIF_FlagTranspColor is True).");
    AppendRow(rows, "GIF_Version", params.GIF_Version,
              "GIF_Version can be 'GIF89a' or 'GIF87a'.");
    AppendRow(rows, "GIF_WinHeight", DecimalText(params.GIF_WinHeight),
              "GIF_WinHeight is the height of the window where GIF is showed.");
    AppendRow(rows, "GIF_WinWidth", DecimalText(params.GIF_WinWidth),
              "GIF_WinWidth is the width of the window where GIF is showed.");
    AppendRow(rows, "GIF_XPos", DecimalText(params.GIF_XPos),
              "GIF_XPos is the top-left X coordinate where the frame will be showed.");
    AppendRow(rows, "GIF_YPos", DecimalText(params.GIF_YPos),
              "GIF_YPos is the top-left Y coordinate where the frame will be showed.");
    AppendRow(rows, "GIF_Comments", TextListText(params.GIF_Comments.get()),
              "Contains the text comments contained in a GIF file.");
}

void AppendJPEGRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "JPEG_ColorSpace", EnumText(params.JPEG_ColorSpace, kJPEGColorSpaceNames),
              "JPEG_RGB is separate RGB channels.\n"
              "JPEG_GRAYLEV is unique intensity channel (gray levels).\n"
              "JPEG_YCbCr three channels (CCIR Recommendation 601-1)\n"
              "JPEG_CMYK four channels (Cyan Magenta Yellow Black) - linear convertion\n"
              "JPEG_YCbCrK four channels (YCbCr and Black)");
    AppendRow(rows, "JPEG_DCTMethod", EnumText(params.JPEG_DCTMethod, kJPEGDCTMethodNames),
              "Specify the DCT method.\n"
              "JPEG_ISLOW is slow but accurate integer algorithm.\n"
              "JPEG_IFAST is faster, less accurate integer method.\n"
              "JPEG_FLOAT is a floating-point method (machine dependent).");
    AppendRow(rows, "JPEG_OptimalHuffman", BoolText(params.JPEG_OptimalHuffman),
              "Specifies if jpeg compressor have to use an optimal huffman table (more compression)), instead standard table.");
    AppendRow(rows, "JPEG_Progressive", BoolText(params.JPEG_Progressive),
              "Specifies if this is a progressive jpeg.");
    AppendRow(rows, "JPEG_Quality", DecimalText(params.JPEG_Quality),
              "Quality factor, from 1 to 100. \n"
              "The higher the value, the better the image quality, and the larger resultant memory needed.");
    AppendRow(rows, "JPEG_Smooth", DecimalText(params.JPEG_Smooth),
              "Smoothing factor (0 is none, 100 is max). \n"
              "If JPEG_Smooth is not zero, the jpeg compressor smooth the image before compress it. This improves compression.");
    AppendRow(rows, "JPEG_Scale", EnumText(params.JPEG_Scale, kJPEGScaleNames),
              "JPEGScale defines the sizes of loaded JPEG image. \n"
              "This proprety affects the speed of load.\n"
              "Allowed values are:\n"
              "JPEG_AUTOCALC : self calculates JPEGScale to mach Params.Width and Params.Height properties;\n"
              "JPEG_FULLSIZE : full size image (default).\n"
              "JPEG_HALF : 1/2 of the full size;\n"
              "JPEG_QUARTER : 1/4 of the full size;\n"
              "JPEG_EIGHTH : 1/8 of the full size.");
    AppendRow(rows, "JPEG_WarningTot", DecimalText(params.JPEG_WarningTot),
              "JPEG_WarningTot is the count of all warnings encountered during loading a Jpeg.");
    AppendRow(rows, "JPEG_WarningCode", DecimalText(params.JPEG_WarningCode),
              "JPEG_WarningCode is the last warning code encountered during loading a Jpeg.");
    AppendRow(rows, "JPEG_OriginalWidth", DecimalText(params.JPEG_OriginalWidth),
              "JPEG_OriginalWidth specifies the original width when the jpeg image is scaled.");
    AppendRow(rows, "JPEG_OriginalHeight", DecimalText(params.JPEG_OriginalHeight),
              "JPEG_OriginalHeight specifies the original height when the jpeg image is scaled.");
}

void AppendJ2000Rows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "J2000_ColorSpace", EnumText(params.J2000_ColorSpace, kJ2000ColorSpaceNames),
              "Specifies the saved/loaded color space. \n"
              "Allowed values:\n"
              "J2000_GRAYLEV : gray scale image\n"
              "J2000_RGB : RGB image\n"
              "J2000_YcbCr : YcbCr image");
    AppendRow(rows, "J2000_Rate", RealText(params.J2000_Rate),
              "Specifies the compression rate to apply. \n"
              "Allowed values from 0 to 1, where 1 is no compression (lossless mode).");
    AppendRow(rows, "J2000_ScalableBy", EnumText(params.J2000_ScalableBy, kJ2000ScalableByNames),
              "Specifies the progression order. \n"
              "It can be:\n"
              "J2000_Rate : layer-resolution-component-position (LRCP) progressive (i.e., rate scalable)\n"
              "J2000_Resolution : resolution-layer-component-position (RLCP) progressive (i.e., resolution scalable)");
}

void AppendPCXRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "PCX_Compression", EnumText(params.PCX_Compression, kPCXCompressionNames),
              "PCX_Compression is the compression type for PCX image format.\n"
              "PCX_UNCOMPRESSED is uncompressed PCX (incompatible with most PCX readers).\n"
              "PCX_RLE is compressed PCX (standard PCX).");
    AppendRow(rows, "PCX_Version", DecimalText(params.PCX_Version),
              "PCX version (5 is the default).");
}

void AppendTIFFRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "TIFF_Compression", EnumText(params.TIFF_Compression, kTIFFCompressionNames),
              "Specifies the compression type for TIFF image format.\n"
              "TIFF_UNCOMPRESSED is uncompressed TIFF\n"
              "TIFF_CCITT1D is bilevel Huffman compression.\n"
              "TIFF_G3FAX1D is bilevel Group 3 CCITT compression, monodimensional.\n"
              "TIFF_G3FAX2D is bilevel Group 3 CCITT compression, bidimensional.\n"
              "TIFF_G4FAX is bilevel Group 4 CCITT compression, bidimensional.\n"
              "TIFF_OLDJPEG is ver.6.0 jpeg compression (unsupported).\n"
              "TIFF_JPEG is jpeg compression (unsupported).\n"
              "TIFF_PACKBITS is RLE compression.\n"
              "TIFF_UNKNOWN is an unknown compression");
    AppendRow(rows, "TIFF_DocumentName", params.TIFF_DocumentName,
              "Specifiy the document name field of a TIFF image format.");
    AppendRow(rows, "TIFF_EnableAdjustOrientation", BoolText(params.TIFF_EnableAdjustOrientation),
              "When TIFF_EnableAdjustOrientation is True program rotate loaded image as specified in the TIFF file. (default True).");
    AppendRow(rows, "TIFF_ImageDescription", params.TIFF_ImageDescription,
              "Specifiy the image description field of a TIFF image format.");
    AppendRow(rows, "TIFF_ImageIndex", DecimalText(params.TIFF_ImageIndex),
              "TIFF_ImageIndex is the index (from 0) of the image.");
    AppendRow(rows, "TIFF_ImageCount", DecimalText(params.TIFF_ImageCount),
              "Specifies the image count of the last TIFF loaded.");
    AppendRow(rows, "TIFF_PageCount", DecimalText(params.TIFF_PageCount),
              "Number of pages in TIFF file");
    AppendRow(rows, "TIFF_PageName", params.TIFF_PageName,
              "Page name field in TIFF image format.");
    AppendRow(rows, "TIFF_PageNumber", DecimalText(params.TIFF_PageNumber),
              "Page number.");
    AppendRow(rows, "TIFF_PhotometInterpret",
              EnumText(params.TIFF_PhotometInterpret, kTIFFPhotometInterpretNames),
              "Photometric interpretation.");
    AppendRow(rows, "TIFF_PlanarConf", DecimalText(params.TIFF_PlanarConf),
              "Planar configuration.");
    AppendRow(rows, "TIFF_XPos", DecimalText(params.TIFF_XPos),
              "X top-left position of the original scanned image.");
    AppendRow(rows, "TIFF_YPos", DecimalText(params.TIFF_YPos),
              "Ytop-left position of the original scanned image.");
    AppendRow(rows, "TIFF_Orientation", DecimalText(params.TIFF_Orientation),
              "The orientation of the original image.");
}

void AppendCURRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "CUR_ImageIndex", DecimalText(params.CUR_ImageIndex),
              "The index (from 0) of the image. A CUR  file can contains multple images inside.");
    AppendRow(rows, "CUR_XHotSpot", DecimalText(params.CUR_XHotSpot),
              "The hot spot point of the cursor image.");
    AppendRow(rows, "CUR_YHotSpot", DecimalText(params.CUR_YHotSpot),
              "The hot spot point of the cursor image.");
    AppendRow(rows, "CUR_Background", ColorText(params.CUR_Background),
              "CUR_Background is the background color where to merge loaded image.");
}

void AppendICORows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "ICO_ImageIndex", DecimalText(params.ICO_ImageIndex),
              "The index (from 0) of the image. \n"
              "An ICO file can contains multple images inside.");
    AppendRow(rows, "ICO_Background", ColorText(params.ICO_Background),
              "ICO_Background is the background color where to merge loaded image.");
}

void AppendPNGRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "PNG_Interlaced", BoolText(params.PNG_Interlaced),
              "If True the image is interlaced.");
    AppendRow(rows, "PNG_Background", ColorText(params.PNG_Background),
              "Specifies the background color of the image");
    AppendRow(rows, "PNG_Filter", EnumText(params.PNG_Filter, kPNGFilterNames),
              "Set the filter to apply. \n"
              "This can have a significant impact on the size and encoding speed and a somewhat lesser impact on the decoding speed of an image.");
    AppendRow(rows, "PNG_Compression", DecimalText(params.PNG_Compression),
              "PNG_Compression changes how much time PNG-compressor spends on trying to compress the image data.\n"
              "This property accept values from 0 (no compression) to 9 (best compression).");
}

void AppendTGARows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "TGA_XPos", DecimalText(params.TGA_XPos),
              "TGA_XPos is the top-left X coordinate where the image will be showed");
    AppendRow(rows, "TGA_YPos", DecimalText(params.TGA_YPos),
              "TGA_YPos is the top-left Y coordinate where the image will be showed");
    AppendRow(rows, "TGA_Compressed", BoolText(params.TGA_Compressed),
              "Set TGA_Compressed property to True to compress TGA image (RLE compression).");
    AppendRow(rows, "TGA_Descriptor", params.TGA_Descriptor,
              "TGA_Descriptor contains the descriptor of the TGA file.");
    AppendRow(rows, "TGA_Author", params.TGA_Author,
              "TGA_Author contains the author name of the TGA file.");
    AppendRow(rows, "TGA_Date", DateText(params.TGA_Date),
              "TGA_Date contains the date/time creation of the TGA file.");
    AppendRow(rows, "TGA_ImageName", params.TGA_ImageName,
              "TGA_ImageName contains the image name of the TGA file.");
    AppendRow(rows, "TGA_Background", ColorText(params.TGA_Background),
              "TGA_Background contains the image background (or transparency) color.");
    AppendRow(rows, "TGA_AspectRatio", RealText(params.TGA_AspectRatio),
              "TGA_AspectRatio contains the pixel aspect ratio (pixel width/height) of the TGA image");
    AppendRow(rows, "TGA_Gamma", RealText(params.TGA_Gamma),
              "TGA_Gamma contains the gamma value of the TGA image");
    AppendRow(rows, "TGA_GrayLevel", BoolText(params.TGA_GrayLevel),
              "If TGA_GrayLevel is True the image will be saved as gray levels.");
}

void AppendPXMRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "PXM_Comments", TextListText(params.PXM_Comments.get()),
              "PXM_Comments contains a list of the comments found inside (or to write in) PPM, PBM or PGM file.");
}

void AppendAVIRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "AVI_FrameCount", DecimalText(params.AVI_FrameCount),
              "Specifies how many frames contains last loaded AVI file.");
    AppendRow(rows, "AVI_FrameDelayTime", DecimalText(params.AVI_FrameDelayTime),
              "AVI_FrameDelayTime is the time in milliseconds the image will be showed on playing.");
}

// A described format's own row table.
void AppendFieldRows(const TIOParamsVals& params, const TIEFormatDescriptor& format, TInfoRows& rows) {
    for (const TIEFieldRow& f : format.SpecialRows) {
        const TIEFieldValue v = f.Get(params);
        std::string text;
        switch (f.Form) {
        case ffDecimal: text = DecimalText(v.Int); break;
        case ffBool: text = BoolText(v.Int != 0); break;
        case ffEnum:
            text = DecimalText(v.Int);
            for (const TIEFieldName& n : f.Names)
                if (n.Value == v.Int) text = n.Name;
            break;
        case ffColor: text = ColorText(v.Color); break;
        case ffReal: text = RealText(v.Real); break;
        case ffText: text = v.Text; break;
        }
        AppendRow(rows, f.Name, text, f.Help);
    }
}

} // namespace

TInfoRows BuildSpecialInfoRows(const TIOParamsVals& params, const std::string& path) {
    TInfoRows rows;
    // A bare JPEG 2000 code stream, WMF and EMF get no format rows.
    switch (params.FileType) {
    case iefBMP: AppendBMPRows(params, rows); break;
    case iefGIF: AppendGIFRows(params, rows); break;
    case iefJPEG: AppendJPEGRows(params, rows); break;
    case iefJP2: AppendJ2000Rows(params, rows); break;
    case iefPCX: AppendPCXRows(params, rows); break;
    case iefTIFF: AppendTIFFRows(params, rows); break;
    case iefCUR: AppendCURRows(params, rows); break;
    case iefICO: AppendICORows(params, rows); break;
    case iefPNG: AppendPNGRows(params, rows); break;
    case iefTGA: AppendTGARows(params, rows); break;
    case iefPXM: AppendPXMRows(params, rows); break;
    default:
        if (const TIEFormatDescriptor* d = IEFormatDescriptorByType(params.FileType)) AppendFieldRows(params, *d, rows);
        break;
    }
    // A video has no file-type code: its rows follow the name alone.
    if (IEIsVideoFile(path)) AppendAVIRows(params, rows);
    AppendMarkerRows(params, rows);
    AppendIPTCRows(params, rows);
    AppendEXIFRows(params, rows);
    return rows;
}

} // namespace corvane
