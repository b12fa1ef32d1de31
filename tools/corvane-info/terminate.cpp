// The handler of an uncaught exception, in place of the C++ runtime's own: the same message but
// with the exception's type as the compiler names it, so that the runtime's demangler and its
// relocated tables are not linked into the program (a page less for the loader to write at every
// start).
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>
#include <unistd.h>

namespace {

void Say(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static bool terminating = false;
    if (terminating) {
        Say("terminate called recursively\n");
        std::abort();
    }
    terminating = true;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        Say("terminate called without an active exception\n");
        std::abort();
    }
    Say("terminate called after throwing an instance of '");
    Say(type->name());
    Say("'\n");
    try {
        throw;
    } catch (const std::exception& e) {
        Say("  what():  ");
        Say(e.what());
        Say("\n");
    } catch (...) {}
    std::abort();
}

} // namespace __gnu_cxx
