// Little CMS, opened on the first colour profile read rather than linked: most files carry none,
// and a start that reads none maps and relocates none of it.
#pragma once

#include <lcms2.h>

#include "platform/dynlib.h"

namespace corvane {

// The soname of Little CMS 2, whose ABI the headers describe.
constexpr const char* kIELcms2Name = "liblcms2.so.2";

#define CORVANE_LCMS2_FUNCTIONS(X) \
    X(cmsCloseProfile)             \
    X(cmsCreateContext)            \
    X(cmsCreate_sRGBProfileTHR)    \
    X(cmsDeleteContext)            \
    X(cmsEvalToneCurveFloat)       \
    X(cmsGetColorSpace)            \
    X(cmsGetDeviceClass)           \
    X(cmsGetEncodedICCversion)     \
    X(cmsGetHeaderCreator)         \
    X(cmsGetHeaderRenderingIntent) \
    X(cmsGetPCS)                   \
    X(cmsGetProfileInfo)           \
    X(cmsIsMatrixShaper)           \
    X(cmsOpenProfileFromMemTHR)    \
    X(cmsReadTag)                  \
    X(cmsSetLogErrorHandlerTHR)

struct TLcms2 {
    CORVANE_LCMS2_FUNCTIONS(CORVANE_DYNLIB_POINTER)
};

// The library's functions, or nullptr when it cannot be opened (or lacks one of them).
const TLcms2* IELcms2();

} // namespace corvane
