// LumOsUtils: temporary files, memory streams and per-thread log files.
//
// Temporary and log files live at predictable names in places other apps
// can write to, so they are opened through lum_os::OpenSharedFile: a
// temporary file is created exclusively and readable by its owner only (a
// name that exists already, a symbolic link included, is passed over for
// the next counter value), and a log file is used only when it is a regular
// file of ours with one link.
#include <errno.h>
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

// Counter values one request tries in one place before it moves on: a name
// left by an earlier process with the same ID (IDs come round again soon on
// a device) is passed over without giving up the place.
constexpr int kTriesPerPlace = 16;

// The first request gets 1. Atomic: no two requests of a process share a value.
std::atomic<uint32_t> g_tempCounter{0};

// "%x" of a new counter value OR-ed with the process ID shifted by 12.
uint32_t NextTempNumber() {
  const uint32_t counter = g_tempCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  // From the 4096th value on the counter's bits overlap the process ID's.
  return counter | (static_cast<uint32_t>(LumOsUtils::GetProcessID()) << 12);
}

}  // namespace

FILE* LumOsUtils::GetTempFile(char* name, uint32_t size) {
  uint32_t number = NextTempNumber();
  char path[kTempNameBytes];
  FILE* stream = nullptr;
  for (int candidate = 0; candidate < 4 && stream == nullptr; ++candidate) {
    for (int attempt = 0; attempt < kTriesPerPlace && stream == nullptr; ++attempt) {
      if (attempt > 0) number = NextTempNumber();
      int length;
      switch (candidate) {
        case 0: length = Snprintf(path, sizeof path, lum_paths::kTempFileSdcard, number); break;
        case 1: length = Snprintf(path, sizeof path, lum_paths::kTempFileSdcard1, number); break;
        case 2: length = Snprintf(path, sizeof path, lum_paths::kTempFileLocalTmp, number); break;
        default: length = Snprintf(path, sizeof path, lum_paths::kTempFileAppData, GetProcessName(), number); break;
      }
      // A name cut short would make a file nobody asked for.
      if (length < 0) break;
      stream = lum_os::OpenSharedFile(path, O_RDWR | O_CREAT | O_EXCL, kOwnerOnly, "w+b");
      // Only a name that is taken is worth another value here; a missing or
      // closed directory refuses them all.
      if (stream == nullptr && errno != EEXIST) break;
    }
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
  // Append, text; a file planted at the name is refused and the line dropped.
  FILE* file = lum_os::OpenSharedFile(fileName, O_WRONLY | O_APPEND | O_CREAT, kLogFileMode, "at");
  LumFree(fileName, 0);
  if (file == nullptr) return;
  fputs(text, file);
  if (newline == 1) fputs("\n", file);
  fclose(file);
}

int LumOsUtils::LogToFile(FILE* stream, const char* text, int newline) {
  if (stream == nullptr) return 0;
  // On an unbuffered stream a lost write shows only here: the flush has
  // nothing left to fail on.
  bool lost = fputs(text, stream) == EOF;
  if (newline == 1) lost = fputs("\n", stream) == EOF || lost;
  const int flushed = fflush(stream);
  return lost ? EOF : flushed;
}
