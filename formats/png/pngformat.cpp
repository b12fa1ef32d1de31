// Portable Network Graphics: descriptor, load, content test and rows.
#include <string>

#include "formats/png/pngfilt.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// The numbers are the values of params.PNG_Filter, not the filter type bytes of the PNG standard,
// where Paeth is 4.
constexpr TValueName kPNGFilterNames[] = {{0, "PNG_FILTER_NONE"}, {1, "PNG_FILTER_SUB"}, {2, "PNG_FILTER_PAETH"}};

void AppendPNGRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "PNG_Interlaced", BoolText(params.PNG_Interlaced), "If True the image is interlaced.");
    AppendRow(rows, "PNG_Background", ColorText(params.PNG_Background), "Specifies the background color of the image");
    AppendRow(rows, "PNG_Filter", EnumText(params.PNG_Filter, kPNGFilterNames),
              "Set the filter to apply. \n"
              "This can have a significant impact on the size and encoding speed and a somewhat lesser impact on the "
              "decoding speed of an image.");
    AppendRow(rows, "PNG_Compression", DecimalText(params.PNG_Compression),
              "PNG_Compression changes how much time PNG-compressor spends on trying to compress the image data.\n"
              "This property accept values from 0 (no compression) to 9 (best compression).");
}

void Read(const TIEReadCall& c) {
    // The view's background stays when the file has no background chunk.
    if (c.ViewBackground) c.Params.PNG_Background = *c.ViewBackground;
    // Preview goes in twice: the last argument is noMask, so a preview load asks for no mask.
    ReadPNGStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview, c.Mask, c.Preview);
}

// The size is tested first, so the stream is read only when there is more than a signature: a file
// of exactly 8 bytes is turned down.
bool Test(const TIEContentProbe& p) { return p.Size > 8 && IsPNGStream(p.Stream); }

// The suffix brings its own leading space and is added to what text already holds; a picture that
// is not interlaced leaves text as it was.
void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    if (params.PNG_Interlaced) text += " Interlaced";
}

} // namespace

// A const object at namespace scope is private to its source file by default; extern lets other
// files link to it. The designated initialisers must stay in the order in which the fields are
// declared.
extern const TIEFormatDescriptor kPNGFormat = {
    .FileType = iefPNG,
    .FullName = "Portable Network Graphics",
    .Extensions = "PNG",
    .Writable = true,
    .LoadExtensions = "png",
    .Flags = lfMask,
    .Read = Read,
    .Test = Test,
    .AppendRows = AppendPNGRows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .FilterPosition = 6,
    .FuzzTargets = "fuzz_png",
    .SampleFolders = "png",
};

} // namespace corvane
