// The C maths library, opened on the first transcendental function a program calls rather than
// linked: corvane-info reaches the functions below only for a metafile, a CIE L*a*b* TIFF or a
// free rotation, and a start that needs none of them maps and relocates no libm. The program's
// own calls go through the forwarders of libm.cpp (the link redirects them there); the results
// are the library's own, bit for bit.
#pragma once

#include <cmath>

#include "platform/dynlib.h"

namespace corvane {

constexpr const char* kIELibmName = "libm.so.6";

// Every libm function corvane-info's code calls; the compiler's own calls (sincos for a sine
// and cosine of one angle) included.
#define CORVANE_LIBM_FUNCTIONS(X) \
    X(atan2)                      \
    X(cos)                        \
    X(fmod)                       \
    X(hypot)                      \
    X(pow)                        \
    X(sin)                        \
    X(sincos)                     \
    X(tan)

struct TLibm {
    CORVANE_LIBM_FUNCTIONS(CORVANE_DYNLIB_POINTER)
};

// The library's functions, or nullptr when it cannot be opened (or lacks one of them).
const TLibm* IELibm();

} // namespace corvane
