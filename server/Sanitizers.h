#pragma once

// QELT_ADDRESS_SANITIZER is defined when this code is built with
// AddressSanitizer: GCC says so with __SANITIZE_ADDRESS__, clang through
// __has_feature. Such a build maps its shadow memory up front, so it cannot
// run under a small address-space limit, and it runs slower.
#if defined(__SANITIZE_ADDRESS__)
#define QELT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELT_ADDRESS_SANITIZER 1
#endif
#endif
