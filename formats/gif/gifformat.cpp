// CompuServe GIF: descriptor, load, content test and rows.
#include <cstring>
#include <string>

#include "formats/gif/giffilter.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// Rows appear in the order of these calls, each with a name, the value as text and a description.
// GIF_Version is passed as it stands, while the other values go through a text helper first.
void AppendGIFRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "GIF_Background", ColorText(params.GIF_Background),
              "GIF_Background is the background color of the GIF.");
    AppendRow(rows, "GIF_DelayTime", DecimalText(params.GIF_DelayTime),
              "GIF_DelayTime is the time (in 1/100 s) the frame remains showed.");
    AppendRow(rows, "GIF_FlagTranspColor", BoolText(params.GIF_FlagTranspColor),
              "If True the GIF_TranspColor color is valid (the image has a transparency color).");
    AppendRow(rows, "GIF_ImageIndex", DecimalText(params.GIF_ImageIndex), "The index (from 0) of the image.");
    AppendRow(rows, "GIF_ImageCount", DecimalText(params.GIF_ImageCount),
              "Specifies the image count of the last GIF loaded.");
    AppendRow(rows, "GIF_Interlaced", BoolText(params.GIF_Interlaced), "If True the image is interlaced.");
    AppendRow(rows, "GIF_Ratio", DecimalText(params.GIF_Ratio), "Aspect ratio.");
    AppendRow(rows, "GIF_TranspColor", ColorText(params.GIF_TranspColor),
              "GIF_TranspColor is the transparency coolor (If GIF_FlagTranspColor is True).");
    AppendRow(rows, "GIF_Version", params.GIF_Version, "GIF_Version can be 'GIF89a' or 'GIF87a'.");
    AppendRow(rows, "GIF_WinHeight", DecimalText(params.GIF_WinHeight),
              "GIF_WinHeight is the height of the window where GIF is showed.");
    AppendRow(rows, "GIF_WinWidth", DecimalText(params.GIF_WinWidth),
              "GIF_WinWidth is the width of the window where GIF is showed.");
    AppendRow(rows, "GIF_XPos", DecimalText(params.GIF_XPos),
              "GIF_XPos is the top-left X coordinate where the frame will be showed.");
    AppendRow(rows, "GIF_YPos", DecimalText(params.GIF_YPos),
              "GIF_YPos is the top-left Y coordinate where the frame will be showed.");
    // Only the raw pointer is lent here, so params keeps ownership of the comment list.
    AppendRow(rows, "GIF_Comments", TextListText(params.GIF_Comments.get()),
              "Contains the text comments contained in a GIF file.");
}

// The frame count in numi is local and dropped on return; failure reaches the caller through the
// abort flag in c.Progress.
void Read(const TIEReadCall& c) {
    int numi = 0;
    // c.Preview is passed twice, the second time as noMask, so a preview load creates no mask.
    ReadGifStream(c.Stream, c.Bitmap, numi, c.Params, c.Progress, c.Preview, c.Mask, c.Preview);
}

// The size is checked first, so a 13-byte input is refused before Head is compared. Only three
// letters are matched, so both GIF87a and GIF89a pass.
bool Test(const TIEContentProbe& p) { return p.Size > 13 && std::memcmp(p.Head, "GIF", 3) == 0; }

// Adds to text in place, with its own leading space; text stays unchanged for a frame that is not
// interlaced.
void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    if (params.GIF_Interlaced) text += " Interlaced";
}

} // namespace

// A const at namespace scope has internal linkage by default, so extern is needed for other source
// files to link to this descriptor. The designated initializers must keep the order in which the
// struct declares its fields. PageCount and PageIndex are member pointers, to be applied to a
// TIOParamsVals object.
extern const TIEFormatDescriptor kGIFFormat = {
    .FileType = iefGIF,
    .FullName = "CompuServe Bitmap",
    .Extensions = "GIF",
    .Writable = true,
    .LoadExtensions = "gif",
    .Flags = lfMask,
    .Read = Read,
    .Test = Test,
    .AppendRows = AppendGIFRows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .PageKind = "Frame",
    .PageCount = &TIOParamsVals::GIF_ImageCount,
    .PageIndex = &TIOParamsVals::GIF_ImageIndex,
    .FilterPosition = 14,
    .FuzzTargets = "fuzz_gif fuzz_giflzw",
    .SampleFolders = "gif",
};

} // namespace corvane
