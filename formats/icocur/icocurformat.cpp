// Windows icons and cursors: descriptors, loads, content tests and rows.
#include <string>

#include "formats/icocur/ieicocur.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

void AppendICORows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "ICO_ImageIndex", DecimalText(params.ICO_ImageIndex),
              "The index (from 0) of the image. \n"
              "An ICO file can contains multple images inside.");
    AppendRow(rows, "ICO_Background", ColorText(params.ICO_Background),
              "ICO_Background is the background color where to merge loaded image.");
}

void AppendCURRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "CUR_ImageIndex", DecimalText(params.CUR_ImageIndex),
              "The index (from 0) of the image. A CUR  file can contains multple images inside.");
    AppendRow(rows, "CUR_XHotSpot", DecimalText(params.CUR_XHotSpot), "The hot spot point of the cursor image.");
    AppendRow(rows, "CUR_YHotSpot", DecimalText(params.CUR_YHotSpot), "The hot spot point of the cursor image.");
    AppendRow(rows, "CUR_Background", ColorText(params.CUR_Background),
              "CUR_Background is the background color where to merge loaded image.");
}

void ReadICO(const TIEReadCall& c) {
    ICOReadStream(c.Stream, c.Bitmap, c.Params, c.Preview, c.Progress, c.Mask, c.Preview);
}
void ReadCUR(const TIEReadCall& c) {
    CURReadStream(c.Stream, c.Bitmap, c.Params, c.Preview, c.Progress, c.Mask, c.Preview);
}

bool TestICO(const TIEContentProbe& p) { return ICOTryStream(p.Stream); }
bool TestCUR(const TIEContentProbe& p) { return CURTryStream(p.Stream); }

} // namespace

extern const TIEFormatDescriptor kICOFormat = {
    .FileType = iefICO,
    .FullName = "Windows Icon",
    .Extensions = "ICO",
    .Writable = false,
    .LoadExtensions = "ico",
    .Flags = lfMask | lfSharedLayout,
    .Read = ReadICO,
    .Test = TestICO,
    .AppendRows = AppendICORows,
    .PageKind = "Image",
    .PageCount = &TIOParamsVals::ICO_ImageCount,
    .PageIndex = &TIOParamsVals::ICO_ImageIndex,
    .FilterPosition = 4,
    .FuzzTargets = "fuzz_icocur",
    .SampleFolders = "ico cur",
};

extern const TIEFormatDescriptor kCURFormat = {
    .FileType = iefCUR,
    .FullName = "Windows Cursor",
    .Extensions = "CUR",
    .Writable = false,
    .LoadExtensions = "cur",
    .Flags = lfMask | lfSharedLayout,
    .Read = ReadCUR,
    .Test = TestCUR,
    .AppendRows = AppendCURRows,
    .PageKind = "Image",
    .PageCount = &TIOParamsVals::CUR_ImageCount,
    .PageIndex = &TIOParamsVals::CUR_ImageIndex,
    .FilterPosition = 5,
    .FuzzTargets = "fuzz_icocur",
    .SampleFolders = "cur ico",
};

} // namespace corvane
