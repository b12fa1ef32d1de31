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
    AppendRow(rows, "CUR_XHotSpot", DecimalText(params.CUR_XHotSpot),
              "The hot spot point of the cursor image.");
    AppendRow(rows, "CUR_YHotSpot", DecimalText(params.CUR_YHotSpot),
              "The hot spot point of the cursor image.");
    AppendRow(rows, "CUR_Background", ColorText(params.CUR_Background),
              "CUR_Background is the background color where to merge loaded image.");
}

void ReadICO(const TIEReadCall& c) { ICOReadStream(c.Stream, c.Bitmap, c.Params, c.Preview, c.Progress, c.Mask, c.Preview); }
void ReadCUR(const TIEReadCall& c) { CURReadStream(c.Stream, c.Bitmap, c.Params, c.Preview, c.Progress, c.Mask, c.Preview); }

bool TestICO(const TIEContentProbe& p) { return ICOTryStream(p.Stream); }
bool TestCUR(const TIEContentProbe& p) { return CURTryStream(p.Stream); }

} // namespace

extern const TIEFormatDescriptor kICOFormat = {
    iefICO, "Windows Icon", "ICO", false, "ico", lfMask,
    ReadICO, TestICO, nullptr, AppendICORows, nullptr,
    4, "fuzz_icocur", "ico cur"};
extern const TIEFormatDescriptor kCURFormat = {
    iefCUR, "Windows Cursor", "CUR", false, "cur", lfMask,
    ReadCUR, TestCUR, nullptr, AppendCURRows, nullptr,
    5, "fuzz_icocur", "cur ico"};

} // namespace corvane
