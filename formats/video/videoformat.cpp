// AVI video: its first frame is read through the video source; it has no file-type code, no
// registry entry and no content test, and its rows follow the name alone.
#include <string>

#include "image/ieformatdesc.h"

namespace corvane {

namespace {

void AppendAVIRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "AVI_FrameCount", DecimalText(params.AVI_FrameCount),
              "Specifies how many frames contains last loaded AVI file.");
    AppendRow(rows, "AVI_FrameDelayTime", DecimalText(params.AVI_FrameDelayTime),
              "AVI_FrameDelayTime is the time in milliseconds the image will be showed on playing.");
}

} // namespace

extern const TIEFormatDescriptor kAVIFormat = {
    .FileType = iefUnknown,
    .FullName = "Video for Windows",
    .Extensions = "AVI",
    .Writable = false,
    .LoadExtensions = "avi",
    .Flags = lfVideo,
    .AppendRows = AppendAVIRows,
    .PageKind = "Frame",
    .PageCount = &TIOParamsVals::AVI_FrameCount,
    .PageIndex = &TIOParamsVals::AVI_FrameIndex,
    .FilterPosition = 13,
    .FuzzTargets = "fuzz_video",
    .SampleFolders = "avi",
};

} // namespace corvane
