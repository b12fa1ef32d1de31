/*
 * Defines IELcms2() by expanding the shared loader macro over its function list.
 */
#include "platform/liblcms2.h"

namespace corvane {

CORVANE_DYNLIB_TABLE(TLcms2, IELcms2, kIELcms2Name, CORVANE_LCMS2_FUNCTIONS)

} // namespace corvane
