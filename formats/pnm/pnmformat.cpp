// Portable bitmap, graymap and pixmap: descriptor, load, content test and rows.
#include <string>

#include "formats/pnm/iepxm.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

void AppendPXMRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "PXM_Comments", TextListText(params.PXM_Comments.get()),
              "PXM_Comments contains a list of the comments found inside (or to write in) PPM, PBM or PGM file.");
}

// Returns nothing, so a failed load shows only in the abort flag that PXMReadStream sets.
void Read(const TIEReadCall& c) { PXMReadStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview); }

// TryPXM keeps the stream position, so a Read after the test still starts at the magic.
bool Test(const TIEContentProbe& p) { return TryPXM(p.Stream); }

} // namespace

// Without extern, a const at namespace scope would have internal linkage unless declared extern
// earlier. Designated initializers must stay in the member order of TIEFormatDescriptor.
extern const TIEFormatDescriptor kPXMFormat = {
    .FileType = iefPXM,
    .FullName = "Portable Pixmap, GreyMap, BitMap",
    .Extensions = "PXM;PPM;PGM;PBM",
    .Writable = true,
    .LoadExtensions = "pxm;ppm;pgm;pbm",
    .Flags = lfNoViewDpi,
    .Read = Read,
    .Test = Test,
    .AppendRows = AppendPXMRows,
    .FilterPosition = 10,
    .FuzzTargets = "fuzz_pxm",
    .SampleFolders = "pnm",
};

} // namespace corvane
