/*
 * Defines IELibPng() by expanding the shared loader macro over libpng's functions.
 */
#include "platform/libpng.h"

namespace corvane {

CORVANE_DYNLIB_TABLE(TLibPng, IELibPng, kIELibPngName, CORVANE_LIBPNG_FUNCTIONS)

} // namespace corvane
