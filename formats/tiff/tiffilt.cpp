#include "formats/tiff/tiffilt.h"

namespace corvane {

// No TIFF decoder yet: report the file as unread.
void TIFFReadStream(TIEBitmap*, TStream&, int& numi, TIOParamsVals*, TProgressRec& progress, bool,
                    std::unique_ptr<TIEMask>&, bool, bool) {
    numi = 0;
    progress.Abort();
}

} // namespace corvane
