// Checks of the runtime's invariants, for debug builds.
//
// The build turns them on (LUM_DEBUG_CHECKS=1) in Debug builds and in the
// test flavour of the library; the shipped library of a release build has
// none, not even the condition's code. A failed check names the broken
// invariant on stderr and aborts: the state it found can only get worse.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef LUM_DEBUG_CHECKS
#define LUM_DEBUG_CHECKS 0
#endif

namespace lum_runtime {

[[noreturn]] __attribute__((noinline, cold)) inline void DebugCheckFailed(const char* what) {
  // write(2) alone: no allocation, no stdio lock that the failing thread may
  // already hold.
  static const char kPrefix[] = "libLUMEGL_talven: invariant broken: ";
  if (write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1) >= 0 && write(STDERR_FILENO, what, strlen(what)) >= 0) {
    (void)!write(STDERR_FILENO, "\n", 1);
  }
  abort();
}

}  // namespace lum_runtime

#if LUM_DEBUG_CHECKS
#define LUM_DEBUG_CHECK(condition, what)                                          \
  do {                                                                            \
    if (__builtin_expect(!(condition), 0)) ::lum_runtime::DebugCheckFailed(what); \
  } while (0)
#else
// The condition is not evaluated (nor compiled beyond its type check).
#define LUM_DEBUG_CHECK(condition, what) \
  do {                                   \
    (void)sizeof(!(condition));          \
  } while (0)
#endif
