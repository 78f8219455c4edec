// The number of file descriptors this process has open, for tests that check
// that an operation leaves none behind.
#pragma once

#include <dirent.h>

namespace lum_test {

// Entries of /proc/self/fd (the directory's own descriptor included, the
// same on every call); -1 when it cannot be read.
inline int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

}  // namespace lum_test
