/*
 * Opens OpenJPEG at the first IEOpenJpeg() call and fills a table with its functions.
 */
#include "platform/openjpeg.h"

#include <dlfcn.h>

namespace corvane {

namespace {

// The soname of OpenJPEG 2.x, whose ABI the headers describe.
constexpr const char* kLibOpenJpeg = "libopenjp2.so.7";

} // namespace

const TOpenJpeg* IEOpenJpeg() {
    // The static's initialiser runs once, even with several threads calling, so a failed load is
    // remembered as nullptr and not tried again.
    static const TOpenJpeg* const loaded = []() -> const TOpenJpeg* {
        void* lib = dlopen(kLibOpenJpeg, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static TOpenJpeg f;
#define CORVANE_OPENJPEG_LOAD(name)                                 \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(lib, #name)); \
    if (!f.name) return nullptr;
        CORVANE_OPENJPEG_FUNCTIONS(CORVANE_OPENJPEG_LOAD)
#undef CORVANE_OPENJPEG_LOAD
        return &f;
    }();
    return loaded;
}

} // namespace corvane
