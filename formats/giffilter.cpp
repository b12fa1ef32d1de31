/*
 * Answers each GIF read with zero frames and an abort, leaving bitmap, params and mask untouched;
 * reading by name opens the file first.
 */
#include "formats/giffilter.h"

namespace corvane {

// No GIF decoder yet: report the file as unread.
void ReadGifStream(TStream&, TIEBitmap&, int& numi, TIOParamsVals&, TProgressRec& progress, bool,
                   std::unique_ptr<TIEMask>&, bool) {
    numi = 0;
    progress.Abort();
}

void ReadGif(const std::string& fileName, TIEBitmap& bitmap, int& numi, TIOParamsVals& params,
             TProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool noMask) {
    // Others may read the file meanwhile, but not write it.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    ReadGifStream(stream, bitmap, numi, params, progress, false, mask, noMask);
}

} // namespace corvane
