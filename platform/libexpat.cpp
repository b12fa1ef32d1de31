/*
 * Defines IEExpat() by expanding the shared loader macro over expat's functions.
 */
#include "platform/libexpat.h"

namespace corvane {

CORVANE_DYNLIB_TABLE(TExpat, IEExpat, kIEExpatName, CORVANE_EXPAT_FUNCTIONS)

} // namespace corvane
