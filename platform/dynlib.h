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

// A table of a library's functions, one pointer per name of an X-macro list, and its accessor:
// the library opened on the first call, the table's address, or nullptr when the library or one
// of the functions is missing.
#define CORVANE_DYNLIB_POINTER(name) decltype(&::name) name = nullptr;
#define CORVANE_DYNLIB_BIND(name) ok = ok && lib.Bind(f.name, #name);
#define CORVANE_DYNLIB_TABLE(Table, accessor, soname, FUNCTIONS)  \
    const Table* accessor() {                                     \
        static const Table* const loaded = []() -> const Table* { \
            static const TDynLib lib(soname);                     \
            static Table f;                                       \
            bool ok = lib.IsOpen();                               \
            FUNCTIONS(CORVANE_DYNLIB_BIND)                        \
            return ok ? &f : nullptr;                             \
        }();                                                      \
        return loaded;                                            \
    }

} // namespace corvane
