#include "imageio/iemetafile.h"

namespace corvane {

// No metafile renderer yet: report the file as unread.
void IEImportMetafile(const std::string&, int, int, TRGB, TIEBitmap&, TIOParamsVals&, TProgressRec& progress) {
    progress.Abort();
}

} // namespace corvane
