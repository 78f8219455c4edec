// Skips for tests that a sanitizer build cannot run.
//
// A test that a sanitizer would report for a misuse it makes on purpose is
// skipped at run time, not compiled out, so that the test output names it
// and says why:
//
//   LUM_SKIP_UNDER_THREAD_SANITIZER("it reports the misuse itself");
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define LUM_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUM_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef LUM_UNDER_THREAD_SANITIZER
#define LUM_UNDER_THREAD_SANITIZER 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define LUM_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUM_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef LUM_UNDER_ADDRESS_SANITIZER
#define LUM_UNDER_ADDRESS_SANITIZER 0
#endif

// Skips the current test in a ThreadSanitizer build; `reason` says why.
#define LUM_SKIP_UNDER_THREAD_SANITIZER(reason)                                            \
  do {                                                                                     \
    if (LUM_UNDER_THREAD_SANITIZER) GTEST_SKIP() << "under ThreadSanitizer: " << (reason); \
  } while (0)
