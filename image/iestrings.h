// Case folding of names and extensions.
//
// Only the ASCII letters fold: file-name extensions and format names are ASCII, and the user's
// locale must not change a match (a Turkish locale folds "I" to a dotless i).
#pragma once

#include <string>
#include <string_view>

namespace corvane {

constexpr char IEAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char IEAsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string IELowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = IEAsciiLower(c);
    return out;
}

inline std::string IEUpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = IEAsciiUpper(c);
    return out;
}

// Equal when ASCII letters are compared without case.
constexpr bool IESameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (IEAsciiLower(a[i]) != IEAsciiLower(b[i])) return false;
    return true;
}

} // namespace corvane
