/*
 * Defines IEZlib() by expanding the shared loader macro over its function list.
 */
#include "platform/libz.h"

namespace corvane {

CORVANE_DYNLIB_TABLE(TZlib, IEZlib, kIEZlibName, CORVANE_ZLIB_FUNCTIONS)

} // namespace corvane
