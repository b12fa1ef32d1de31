// A shared library opened at run time, for the codec libraries the program does not link: a
// machine without one still runs, and only the formats that need it say it is missing.
#pragma once

#include <dlfcn.h>

namespace corvane {

class TDynLib {
public:
    explicit TDynLib(const char* soname) : fHandle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
    TDynLib(const TDynLib&) = delete;
    TDynLib& operator=(const TDynLib&) = delete;
    // Kept open until the process ends: the library's own state outlives every call.
    ~TDynLib() = default;

    bool IsOpen() const { return fHandle != nullptr; }
    // Sets f to the library's function name; false (f null) when it has none.
    template <class F>
    bool Bind(F*& f, const char* name) const {
        f = fHandle ? reinterpret_cast<F*>(dlsym(fHandle, name)) : nullptr;
        return f != nullptr;
    }

private:
    void* fHandle;
};

} // namespace corvane
