// JPEG: descriptor, load, content test, rows, and the metadata read after the pixels.
#include <cstring>
#include <string>

#include "formats/exif/ieexif.h"
#include "image/ieicc.h"
#include "image/iexmp.h"
#include "formats/jpeg/jpegfilt.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// Pairs each JPEG_ColorSpace value with the name shown for it. The numbers 0 to 4 also index
// kSpaces in AppendTypeSuffix, so a value added or renumbered here has to be changed there as
// well.
constexpr TValueName kJPEGColorSpaceNames[] = {
    {0, "JPEG_RGB"}, {1, "JPEG_GRAYLEV"}, {2, "JPEG_YCbCr"}, {3, "JPEG_CMYK"}, {4, "JPEG_YCbCrK"}};

constexpr TValueName kJPEGDCTMethodNames[] = {{0, "JPEG_ISLOW"}, {1, "JPEG_IFAST"}, {2, "JPEG_FLOAT"}};

constexpr TValueName kJPEGScaleNames[] = {
    {0, "JPEG_AUTOCALC"}, {1, "JPEG_FULLSIZE"}, {2, "JPEG_HALF"}, {3, "JPEG_QUARTER"}, {4, "JPEG_EIGHTH"}};

// Appends one row per JPEG field: the field's name, its current value as text, and a help text.
// The helper follows the kind of field: EnumText looks the value up in one of the tables above,
// BoolText takes the flags and DecimalText the numbers. The params are only read.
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
              "Specifies if jpeg compressor have to use an optimal huffman table (more compression)), instead standard "
              "table.");
    AppendRow(rows, "JPEG_Progressive", BoolText(params.JPEG_Progressive), "Specifies if this is a progressive jpeg.");
    AppendRow(rows, "JPEG_Quality", DecimalText(params.JPEG_Quality),
              "Quality factor, from 1 to 100. \n"
              "The higher the value, the better the image quality, and the larger resultant memory needed.");
    AppendRow(rows, "JPEG_Smooth", DecimalText(params.JPEG_Smooth),
              "Smoothing factor (0 is none, 100 is max). \n"
              "If JPEG_Smooth is not zero, the jpeg compressor smooth the image before compress it. This improves "
              "compression.");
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

constexpr uint8_t kJpegMarkerAPP1 = 0xE1;  // EXIF
constexpr uint8_t kJpegMarkerAPP13 = 0xED; // IPTC
// The image component's own stream saving puts this five-byte tag (a name and a zero) in front
// of JPEG data; it is not the JFIF marker of a JPEG file.
constexpr char kStreamTagJpeg[5] = {'J', 'F', 'I', 'F', 0};

// Unpacks the call record into the decoder's separate arguments, which gives the descriptor a
// function of the shape its Read field needs. Nothing is caught here, so an exception the decoder
// raises again goes on to the caller.
void Read(const TIEReadCall& c) { ReadJPegStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview); }

// Accepts either the component's own tag at the very start of the head bytes or a JPEG start found
// by the scan. The size check comes first so that the five-byte compare runs only on content of at
// least 13 bytes. Shorter content, or content without the tag, is still scanned, and the scan
// leaves the stream's position unchanged.
bool Test(const TIEContentProbe& p) {
    return (p.Size > 12 && std::memcmp(p.Head, kStreamTagJpeg, 5) == 0) || JpegTryStream(p.Stream) >= 0;
}

// Runs after the reader, also when it aborted: only the first APP13 and the first APP1 count.
void ApplyMetadata(TIOParamsVals& params) {
    // A reference, not a copy: the list belongs to params and holds the markers that
    // ReadJPegStream collected.
    TIEMarkerList& markers = *params.JPEG_MarkerList;
    int i = markers.IndexOf(kJpegMarkerAPP13);
    if (i >= 0) params.IPTC_Info->LoadFromStandardBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i));
    // These two calls get the whole list rather than one marker, because a JPEG file may split an
    // ICC profile or a long XMP packet over several markers.
    IEJoinJpegICCChunks(markers, params.ICC_Profile, params.ICC_Note);
    IEJoinJpegXMP(markers, params.XMP_Packet, params.XMP_ExtendedPacket, params.XMP_Note);
    i = markers.IndexOf(kJpegMarkerAPP1);
    // The order matters. The EXIF fields must be loaded before JpegResolutionFromExif can use
    // them, and that call must run before the 1 x 1 test below. If the screen's values were put in
    // first, the density would no longer read 1 x 1 and the EXIF resolution would not replace it.
    // With no APP1 marker, or when the load returns false, the density stays as the reader left
    // it.
    if (i >= 0 && LoadEXIFFromStandardBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i), params))
        JpegResolutionFromExif(params);
    // A JFIF density of 1 x 1 is an aspect ratio, not a resolution: what EXIF did not replace
    // is the screen's, as for any file that gives none.
    if (params.DpiX == 1 && params.DpiY == 1) {
        params.DpiX = gSystemDPIX;
        params.DpiY = gSystemDPIY;
    }
}

// Adds the colour space to a type text that is already begun, which is why each entry starts with
// a space. Value 1 appends " Gray level", while 0 appends an empty string and so leaves the text
// as it was.
void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    static const char* const kSpaces[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
    // The bound is the length of kSpaces and keeps a value of 5 or more from reading past its end;
    // such a value adds nothing.
    if (params.JPEG_ColorSpace < 5) text += kSpaces[params.JPEG_ColorSpace];
}

} // namespace

// A const object at namespace scope is visible only in its own source file by default; extern
// gives it external linkage so that other files can refer to it. The functions it points to stay
// in the unnamed namespace and are reached through these fields. Designated initialisers must keep
// the order in which the struct declares its fields.
extern const TIEFormatDescriptor kJPEGFormat = {
    .FileType = iefJPEG,
    .FullName = "JPEG Bitmap",
    .Extensions = "JPG;JPEG;JPE",
    .Writable = true,
    .LoadExtensions = "jpg;jpeg;jpe",
    .Flags = lfExifOrientation,
    .Read = Read,
    .Test = Test,
    .AfterRead = ApplyMetadata,
    .AppendRows = AppendJPEGRows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .FilterPosition = 1,
    .FuzzTargets = "fuzz_jpeg fuzz_markers fuzz_iptc fuzz_exif",
    .SampleFolders = "jpeg",
};

} // namespace corvane
