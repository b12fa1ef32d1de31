/*
 * Empties the attached view, or does nothing when none is attached.
 */
#include "view/imageproc.h"

#include "view/imageview.h"

namespace corvane {

void TImageProc::Clear() {
    if (fView) fView->Clear();
}

} // namespace corvane
