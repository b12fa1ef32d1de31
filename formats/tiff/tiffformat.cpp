// TIFF: descriptor, load, content test and rows.
#include <cstring>
#include <string>

#include "formats/tiff/tiffilt.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// Describes TIFF to the rest of the program through one constant descriptor whose function
// pointers lead to the routines above it. Test judges a stream by its first bytes, Read hands the
// call to TIFFReadStream, which fills the bitmap and the parameter record, and the two text
// routines turn that record into information rows and a short type suffix. The name tables serve
// the rows. Nothing is kept between calls: what the load found reaches the text only through the
// parameter record.
constexpr TValueName kTIFFCompressionNames[] = {
    {0, "TIFF_UNCOMPRESSED"}, {1, "TIFF_CCITT1D"}, {2, "TIFF_G3FAX1D"}, {3, "TIFF_G3FAX2D"},  {4, "TIFF_G4FAX"},
    {5, "TIFF_LZW"},          {6, "TIFF_OLDJPEG"}, {7, "TIFF_JPEG"},    {8, "TIFF_PACKBITS"}, {9, "TIFF_UNKNOWN"}};
// The Compression tag's codes as TIFF 6.0, its technical notes and the registered extensions name them.
constexpr TValueName kTIFFCompressionTagNames[] = {{1, "None"},
                                                   {2, "CCITT modified Huffman"},
                                                   {3, "CCITT Group 3"},
                                                   {4, "CCITT Group 4"},
                                                   {5, "LZW"},
                                                   {6, "Old-style JPEG"},
                                                   {7, "JPEG"},
                                                   {8, "Deflate"},
                                                   {9, "JBIG B&W"},
                                                   {10, "JBIG color"},
                                                   {32766, "NeXT"},
                                                   {32771, "CCITT RLEW"},
                                                   {32773, "PackBits"},
                                                   {32809, "ThunderScan"},
                                                   {32895, "IT8 CT padding"},
                                                   {32896, "IT8 linework"},
                                                   {32897, "IT8 monochrome"},
                                                   {32898, "IT8 binary line art"},
                                                   {32908, "Pixar film"},
                                                   {32909, "Pixar log"},
                                                   {32946, "Deflate (PKZIP)"},
                                                   {32947, "Kodak DCS"},
                                                   {34661, "JBIG"},
                                                   {34676, "SGI LogLuv"},
                                                   {34677, "SGI LogL"},
                                                   {34712, "JPEG 2000"},
                                                   {34887, "LERC"},
                                                   {34925, "LZMA"},
                                                   {50000, "Zstandard"},
                                                   {50001, "WebP"},
                                                   {50002, "JPEG XL"}};

// "8 Deflate": the stored code and its name; the code alone when it has none.
std::string CompressionTagText(int code) {
    // The codes are sparse, so the table is searched rather than indexed: 32773 gives "32773
    // PackBits", while 12345, which has no entry, gives "12345".
    for (const TValueName& n : kTIFFCompressionTagNames)
        if (n.Value == code) return std::to_string(code) + " " + n.Name;
    return std::to_string(code);
}

// The numbers are those of the record's enumeration, not of the tag: the loader casts tag values 0
// to 6 straight across and sets the CIELAB value separately.
constexpr TValueName kTIFFPhotometInterpretNames[] = {
    {0, "TIFF_WHITEISZERO"}, {1, "TIFF_BLACKISZERO"}, {2, "TIFF_RGB"},   {3, "TIFF_RGBPALETTE"},
    {4, "TIFF_TRANSPMASK"},  {5, "TIFF_CMYK"},        {6, "TIFF_YCBCR"}, {7, "TIFF_CIELAB"}};

// Each row is a field name, its value as text and a help text. The name is spelled exactly as the
// field of TIOParamsVals it shows, so a renamed field needs its row changed too.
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
    // Shows the tag before CompressionCode folds it into the enumeration: 32946 reads TIFF_UNKNOWN
    // in the row above and "32946 Deflate (PKZIP)" here.
    AppendRow(rows, "TIFF_CompressionTag", CompressionTagText(params.TIFF_CompressionTag),
              "The Compression tag as the file stores it: its code and name.\n"
              "TIFF_Compression names only the codes above; Deflate, for one, shows TIFF_UNKNOWN there and "
              "\"8 Deflate\" here.");
    AppendRow(rows, "TIFF_DocumentName", params.TIFF_DocumentName,
              "Specifiy the document name field of a TIFF image format.");
    AppendRow(rows, "TIFF_EnableAdjustOrientation", BoolText(params.TIFF_EnableAdjustOrientation),
              "When TIFF_EnableAdjustOrientation is True program rotate loaded image as specified in the TIFF file. "
              "(default True).");
    AppendRow(rows, "TIFF_ImageDescription", params.TIFF_ImageDescription,
              "Specifiy the image description field of a TIFF image format.");
    // This field is also an input of the load: TIFFReadStream decodes the directory with this
    // index in the chain.
    AppendRow(rows, "TIFF_ImageIndex", DecimalText(params.TIFF_ImageIndex),
              "TIFF_ImageIndex is the index (from 0) of the image.");
    AppendRow(rows, "TIFF_ImageCount", DecimalText(params.TIFF_ImageCount),
              "Specifies the image count of the last TIFF loaded.");
    // The total the file itself claims, the second value of its PageNumber tag. It need not agree
    // with TIFF_ImageCount, which the loader gets by walking the directories.
    AppendRow(rows, "TIFF_PageCount", DecimalText(params.TIFF_PageCount), "Number of pages in TIFF file");
    AppendRow(rows, "TIFF_PageName", params.TIFF_PageName, "Page name field in TIFF image format.");
    AppendRow(rows, "TIFF_PageNumber", DecimalText(params.TIFF_PageNumber), "Page number.");
    AppendRow(rows, "TIFF_PhotometInterpret", EnumText(params.TIFF_PhotometInterpret, kTIFFPhotometInterpretNames),
              "Photometric interpretation.");
    AppendRow(rows, "TIFF_PlanarConf", DecimalText(params.TIFF_PlanarConf), "Planar configuration.");
    AppendRow(rows, "TIFF_XPos", DecimalText(params.TIFF_XPos), "X top-left position of the original scanned image.");
    AppendRow(rows, "TIFF_YPos", DecimalText(params.TIFF_YPos), "Ytop-left position of the original scanned image.");
    // The tag value as stored. It stays the same after the loader has turned the bitmap, so it
    // does not tell how the loaded image lies now.
    AppendRow(rows, "TIFF_Orientation", DecimalText(params.TIFF_Orientation), "The orientation of the original image.");
}

// The image component's own stream saving puts this five-byte tag (a name and a zero) in front
// of TIFF data.
constexpr char kStreamTagTiff[5] = {'T', 'I', 'F', 'F', 0};

// The page count returned in numi is dropped because the record carries it as TIFF_ImageCount. The
// constant true makes file offsets count from the stream's current position, so a TIFF that starts
// further inside a stream loads as well.
void Read(const TIEReadCall& c) {
    int numi = 0;
    TIFFReadStream(&c.Bitmap, c.Stream, numi, &c.Params, c.Progress, c.Preview, c.Mask, true, c.Preview);
}

// The byte order mark alone: the 42 that follows is not checked.
bool Test(const TIEContentProbe& p) {
    // More than 12 bytes leaves room for the five-byte tag and an eight-byte TIFF header (5 + 8 =
    // 13). The comparison covers the tag's closing zero, so "TIFFx" does not match.
    return (p.Size > 12 && std::memcmp(p.Head, kStreamTagTiff, 5) == 0) ||
        (p.Size > 8 && (std::memcmp(p.Head, "II", 2) == 0 || std::memcmp(p.Head, "MM", 2) == 0));
}

// The array is indexed by the TIFF_Compression value, so its order must follow the enumeration: 5
// appends " LZW". The value 9, unknown, lies past the end and appends nothing. Each text opens
// with a space because it is joined to a name already in text.
void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    static const char* const kCompressions[] = {" Uncompressed",   " Huffman",     " Group 3 Fax",
                                                " Group 3 Fax 2D", " Group 4 Fax", " LZW",
                                                " Jpeg v.5",       " Jpeg",        " PackBits RLE"};
    if (params.TIFF_Compression < 9) text += kCompressions[params.TIFF_Compression];
}

} // namespace

// extern is needed because a const object at namespace scope is otherwise private to its source
// file. The designated initializers must keep the order in which TIEFormatDescriptor declares its
// members. PageCount and PageIndex are pointers to members, so code holding any TIOParamsVals can
// reach the page fields without naming TIFF.
extern const TIEFormatDescriptor kTIFFFormat = {
    .FileType = iefTIFF,
    .FullName = "TIFF Bitmap",
    .Extensions = "TIF;TIFF;FAX;G3N;G3F",
    .Writable = true,
    .LoadExtensions = "tif;tiff;fax;g3n;g3f",
    .Flags = lfMask,
    .Read = Read,
    .Test = Test,
    .AppendRows = AppendTIFFRows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .PageKind = "Page",
    .PageCount = &TIOParamsVals::TIFF_ImageCount,
    .PageIndex = &TIOParamsVals::TIFF_ImageIndex,
    .FilterPosition = 0,
    .FuzzTargets = "fuzz_tiff fuzz_ccitt fuzz_tifflzw fuzz_exif",
    .SampleFolders = "tiff",
};

} // namespace corvane
