// LumOsUtils: temporary files, memory streams and per-thread log files.
//
// Temporary and log files live at predictable names in places other apps
// can write to, so they are opened in the safe forms: a temporary file is
// created exclusively and readable by its owner only (a name that exists
// already, a symbolic link included, is passed over for the next
// candidate), and a log file is never reached through a symbolic link.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "lum_memory.h"
#include "lum_os_utils.h"
#include "os/file_open.h"
#include "platform/device_paths.h"

namespace {

constexpr size_t kTempNameBytes = 4096;
constexpr mode_t kOwnerOnly = 0600;
// What an append-mode stream would create the log file with; the process's
// umask narrows it, as it does for every file the driver makes.
constexpr mode_t kLogFileMode = 0666;

// The first request gets 1. Atomic: no two requests of a process share a value.
std::atomic<uint32_t> g_tempCounter{0};

// A stream over a file made at `path` for this call alone, or null.
FILE* CreateExclusive(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    close(fd);
    unlink(path);
  }
  return stream;
}

}  // namespace

FILE* LumOsUtils::GetTempFile(char* name, uint32_t size) {
  const uint32_t counter = g_tempCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  // From the 4096th request on the counter's bits overlap the process ID's.
  const uint32_t number = counter | (static_cast<uint32_t>(GetProcessID()) << 12);

  char path[kTempNameBytes];
  FILE* stream = nullptr;
  for (int candidate = 0; candidate < 4 && stream == nullptr; ++candidate) {
    int length;
    switch (candidate) {
      case 0: length = Snprintf(path, sizeof path, lum_paths::kTempFileSdcard, number); break;
      case 1: length = Snprintf(path, sizeof path, lum_paths::kTempFileSdcard1, number); break;
      case 2: length = Snprintf(path, sizeof path, lum_paths::kTempFileLocalTmp, number); break;
      default: length = Snprintf(path, sizeof path, lum_paths::kTempFileAppData, GetProcessName(), number); break;
    }
    // A name cut short would make a file nobody asked for.
    if (length < 0) continue;
    stream = CreateExclusive(path);
  }

  if (name != nullptr && size != 0) {
    if (stream != nullptr && strlen(path) < size) {
      Snprintf(name, size, "%s", path);
    } else {
      name[0] = '\0';
    }
  }
  return stream;
}

FILE* LumOsUtils::GetMemoryFile(char** buffer, size_t* size) {
  if (buffer == nullptr || size == nullptr) return nullptr;
  return open_memstream(buffer, size);
}

void LumOsUtils::LogToFileThreaded(const char* prefix, const char* text, int newline) {
  if (prefix == nullptr) return;
  const uint32_t pid = static_cast<uint32_t>(GetProcessID());
  const uint32_t tid = static_cast<uint32_t>(GetThreadID());
  // The directory, the prefix, two underscores, ".log", the terminator.
  const size_t size = (sizeof lum_paths::kGpuDataDir - 1) + strlen(prefix) + 2 + 4 + 1 + lum_os::DecimalDigits(pid) +
                      lum_os::DecimalDigits(tid);
  char* fileName = static_cast<char*>(LumCalloc(size, LumAllocZeroFill, LumMemTypeDefault));
  if (fileName == nullptr) return;
  Snprintf(fileName, size, "%s%s_%u_%u.log", lum_paths::kGpuDataDir, prefix, pid, tid);
  // Append, text, never through a symbolic link at the file itself.
  FILE* file = lum_os::OpenStreamNoFollow(fileName, O_WRONLY | O_APPEND | O_CREAT, kLogFileMode, "at");
  LumFree(fileName, 0);
  if (file == nullptr) return;
  fputs(text, file);
  if (newline == 1) fputs("\n", file);
  fclose(file);
}

int LumOsUtils::LogToFile(FILE* stream, const char* text, int newline) {
  if (stream == nullptr) return 0;
  fputs(text, stream);
  if (newline == 1) fputs("\n", stream);
  return fflush(stream);
}
