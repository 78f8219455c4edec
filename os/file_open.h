// Helpers for the files the library makes under fixed directories that
// other processes can write to (binary logs, per-thread logs).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace lum_os {

// A `streamMode` stream over open(path, flags | O_NOFOLLOW | O_CLOEXEC,
// mode): never through a symbolic link at the last component, so a planted
// link cannot redirect the write. Null when either step fails.
inline FILE* OpenStreamNoFollow(const char* path, int flags, mode_t mode, const char* streamMode) {
  int fd;
  do {
    fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, streamMode);
  if (stream == nullptr) close(fd);
  return stream;
}

// Decimal digits of `value`, for sizing a name that holds it.
inline uint32_t DecimalDigits(uint32_t value) {
  uint32_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace lum_os
