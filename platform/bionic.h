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

pid_t Getpid();
pid_t Gettid();

}  // namespace lum_platform
