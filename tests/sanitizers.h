#pragma once

// CORVANE_ASAN is defined when the tests are built with AddressSanitizer (GCC or Clang).
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#endif
