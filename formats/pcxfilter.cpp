#include "formats/pcxfilter.h"

namespace corvane {

// No PCX decoder yet: report the file as unread.
void ReadPcxStream(TStream&, TIEBitmap&, TIOParamsVals&, int64_t, TProgressRec& progress, bool) {
    progress.Abort();
}

void ReadPcx(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    ReadPcxStream(stream, bitmap, params, stream.GetSize(), progress, false);
}

} // namespace corvane
