// Opening the files the library makes at predictable names in directories
// that other apps and users can write to (binary logs, per-thread logs,
// temporary files).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace lum_os {

// A `streamMode` stream over open(path, flags, mode) for a file in a shared
// directory, or null. Whatever was planted at the name is refused:
// - never through a symbolic link at the last component (O_NOFOLLOW);
// - opened with O_NONBLOCK, so a FIFO cannot hold the caller for ever, and
//   made blocking again once the file is known to be a regular one;
// - a file that is not regular, belongs to another user or has another link
//   (a hard link reaches whatever it links to) is closed unused.
// O_TRUNC is applied only once those checks pass, so a refused file keeps
// its contents. A file this call made with O_EXCL is new and ours, so it is
// not checked (a removable card's FAT gives every file one fixed owner); it
// is removed again if the stream cannot be made.
inline FILE* OpenSharedFile(const char* path, int flags, mode_t mode, const char* streamMode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  int fd;
  do {
    fd = open(path, (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;

  bool usable = true;
  if (!exclusive) {
    struct stat info;
    usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
  }
  if (usable) {
    const int status = fcntl(fd, F_GETFL);
    usable = status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
  }
  if (usable && truncate) usable = ftruncate(fd, 0) == 0;
  FILE* stream = usable ? fdopen(fd, streamMode) : nullptr;
  if (stream == nullptr) {
    close(fd);
    if (exclusive) unlink(path);
  }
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
