// zlib, opened on the first Deflate stream rather than linked: a start that inflates nothing maps
// and relocates none of it.
#pragma once

#include <zlib.h>

#include <string>

#include "platform/dynlib.h"

namespace corvane {

// The soname of zlib 1.x, whose ABI the headers describe.
constexpr const char* kIEZlibName = "libz.so.1";

#define CORVANE_ZLIB_FUNCTIONS(X) \
    X(inflate)                    \
    X(inflateEnd)                 \
    X(inflateInit_)

struct TZlib {
    CORVANE_ZLIB_FUNCTIONS(CORVANE_DYNLIB_POINTER)
};

// The library's functions, or nullptr when it cannot be opened (or lacks one of them).
const TZlib* IEZlib();

// Why a stream was not inflated when IEZlib() gives nullptr.
inline std::string IEZlibMissing() { return std::string("the zlib library (") + kIEZlibName + ") is not installed"; }

// inflateInit() of the headers, through the opened library.
inline int IEInflateInit(const TZlib& zlib, z_stream& z) {
    return zlib.inflateInit_(&z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}

} // namespace corvane
