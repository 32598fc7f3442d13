#pragma once

// Which sanitizer this unit is compiled under. GCC says so with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; clang (which compiles the
// sanitizer build and the fuzz targets) only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PW_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define PW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PW_THREAD_SANITIZER 1
#endif
#endif
