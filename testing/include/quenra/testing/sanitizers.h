#pragma once
// Which sanitizer's runtime this build runs under, for the tests that it changes: GCC names
// each sanitizer in a macro of its own; clang answers __has_feature.
#if defined(__has_feature)
#define QUENRA_HAS_FEATURE(name) __has_feature(name)
#else
#define QUENRA_HAS_FEATURE(name) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || QUENRA_HAS_FEATURE(address_sanitizer)
#define QUENRA_ADDRESS_SANITIZER 1
#else
#define QUENRA_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__) || QUENRA_HAS_FEATURE(thread_sanitizer)
#define QUENRA_THREAD_SANITIZER 1
#else
#define QUENRA_THREAD_SANITIZER 0
#endif
