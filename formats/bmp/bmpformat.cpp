// Windows and OS/2 bitmaps: descriptor, load, content test and rows.
#include <cstring>
#include <string>

#include "formats/bmp/bmpfilt.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// Connects the BMP reader to the format registry through one descriptor of callbacks. Test checks
// the leading bytes, Read forwards a load to BMPReadStream, and the two append callbacks turn the
// parameters that load recorded into display text.
constexpr TValueName kBMPCompressionNames[] = {{0, "BMP_UNCOMPRESSED"}, {1, "BMP_RLE"}};

constexpr TValueName kBMPVersionNames[] = {{0, "BMP_BM"}, {1, "BMP_BM3"}, {2, "BMP_BMOS2V1"}, {3, "BMP_BMOS2V2"}};

void AppendBMPRows(const TIOParamsVals& params, TInfoRows& rows) {
    // Bit-field bitmaps show as uncompressed too, since the reader maps compression codes 0 and 3
    // to one value.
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

// With Preview set, the reader returns after the headers: Params are filled, Bitmap stays
// untouched.
void Read(const TIEReadCall& c) { BMPReadStream(c.Stream, c.Bitmap, c.Length, c.Params, c.Progress, c.Preview); }

// At least 15 bytes are required, one more than the 14-byte file header.
bool Test(const TIEContentProbe& p) { return p.Size > 14 && std::memcmp(p.Head, "BM", 2) == 0; }

void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    static const char* const kVersions[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
    // The bound must match the array's length; version 2 appends " OS/2 v.1", while 4 and above
    // append nothing.
    if (params.BMP_Version < 4) text += kVersions[params.BMP_Version];
}

} // namespace

// Without extern, a namespace-scope const would have internal linkage and be invisible to other
// source files.
extern const TIEFormatDescriptor kBMPFormat = {
    .FileType = iefBMP,
    .FullName = "Windows Bitmap",
    .Extensions = "BMP;DIB;RLE",
    .Writable = true,
    .LoadExtensions = "bmp;dib;rle",
    .Flags = 0,
    .Read = Read,
    .Test = Test,
    .AppendRows = AppendBMPRows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .FilterPosition = 3,
    .FuzzTargets = "fuzz_bmp",
    .SampleFolders = "bmp",
};

} // namespace corvane
