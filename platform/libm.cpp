#include "platform/libm.h"

#include <stdexcept>
#include <string>

namespace corvane {

CORVANE_DYNLIB_TABLE(TLibm, IELibm, kIELibmName, CORVANE_LIBM_FUNCTIONS)

namespace {

// The C library's maths is part of every system the program runs on; without it the program
// could not have started when linked, so its absence is the platform's failure.
const TLibm& Libm() {
    if (const TLibm* m = IELibm()) return *m;
    throw std::runtime_error(std::string("The C maths library (") + kIELibmName + ") cannot be opened.");
}

} // namespace

} // namespace corvane

// The targets of `-Wl,--wrap=NAME` (tools/corvane-info/CMakeLists.txt): each call of NAME in the
// program lands here and goes on to the opened library.
extern "C" {
double __wrap_atan2(double y, double x) { return corvane::Libm().atan2(y, x); }
double __wrap_cos(double x) { return corvane::Libm().cos(x); }
double __wrap_fmod(double x, double y) { return corvane::Libm().fmod(x, y); }
double __wrap_hypot(double x, double y) { return corvane::Libm().hypot(x, y); }
double __wrap_pow(double x, double y) { return corvane::Libm().pow(x, y); }
double __wrap_sin(double x) { return corvane::Libm().sin(x); }
void __wrap_sincos(double x, double* s, double* c) { corvane::Libm().sincos(x, s, c); }
double __wrap_tan(double x) { return corvane::Libm().tan(x); }
}
