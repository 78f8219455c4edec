// What bionic has and glibc lacks, under the library's own names so that the
// library never interposes the C library for the rest of the process.
//
// On Android these forward to bionic. On a glibc host:
//  - Strlcpy / Strlcat are the BSD bounded copies;
//  - Getpid / Gettid are cached as bionic caches them: the process ID once
//    per process, the thread ID once per thread, both refreshed in a forked
//    child by a fork handler, so a child sees its own IDs at once and a call
//    costs no system call.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace lum_platform {

size_t Strlcpy(char* dst, const char* src, size_t size);
size_t Strlcat(char* dst, const char* src, size_t size);

#if defined(__ANDROID__)

pid_t Getpid();
pid_t Gettid();

#else

// The cache itself (platform/host/bionic.cpp). The reads are inline so that
// LumOsUtils::GetThreadID and the entry's fast path cost one load, as on a
// device; `__thread` needs no initialisation wrapper across files.
namespace host_ids {
#define LUM_HIDDEN __attribute__((visibility("hidden")))
extern LUM_HIDDEN pid_t g_pid;          // 0 while not cached; set at load and in a fork child
extern LUM_HIDDEN __thread pid_t t_tid;  // 0 before the thread's first call
LUM_HIDDEN pid_t GetpidUncached();
LUM_HIDDEN pid_t GettidFirstCall();
#undef LUM_HIDDEN
}  // namespace host_ids

inline pid_t Getpid() {
  const pid_t pid = __atomic_load_n(&host_ids::g_pid, __ATOMIC_RELAXED);
  return pid != 0 ? pid : host_ids::GetpidUncached();
}

inline pid_t Gettid() {
  const pid_t tid = host_ids::t_tid;
  return tid != 0 ? tid : host_ids::GettidFirstCall();
}

#endif

}  // namespace lum_platform
