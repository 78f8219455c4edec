// LumOsUtils: CPU counts from the kernel's sysfs lists, read anew at every
// call so that CPUs going online or offline show at once.
#include <stdio.h>

#include <cstdint>

#include "lum_memory.h"
#include "lum_os_utils.h"
#include "os/cpu_list.h"
#include "platform/device_paths.h"

namespace {

// Far more than the list of any machine needs (every CPU of 8192 listed
// singly is under 40 KB). The reported size is only a hint: a directory
// reports 2^63 - 1 and would otherwise ask the heap for that much.
constexpr long kMaxListBytes = 64 * 1024;

// Reads the whole list file into a heap buffer and hands the bytes read to
// `parse`; false when the file cannot be read or holds nothing.
template <typename Parse>
bool ReadCpuList(const char* path, Parse parse) {
  FILE* file = fopen(path, "re");
  if (file == nullptr) return false;
  // sysfs reports a page as the size, more than the text; only what is
  // read is parsed.
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (size <= 0 || fseek(file, 0, SEEK_SET) != 0) {
    fclose(file);
    return false;
  }
  if (size > kMaxListBytes) size = kMaxListBytes;
  char* buffer = static_cast<char*>(LumCalloc(static_cast<uint64_t>(size), LumAllocZeroFill, LumMemTypeDefault));
  if (buffer == nullptr) {
    fclose(file);
    return false;
  }
  const size_t read = fread(buffer, 1, static_cast<size_t>(size), file);
  fclose(file);
  if (read != 0) parse(buffer, read);
  LumFree(buffer, 0);
  return read != 0;
}

}  // namespace

uint32_t LumOsUtils::CpuGetOnlineCount(uint32_t* mask) {
  uint32_t count = 0;
  uint32_t bits = 0;
  if (!ReadCpuList(lum_paths::kCpuOnline,
                   [&](const char* text, size_t length) { count = lum_os::ParseOnlineCpuList(text, length, &bits); })) {
    return 0;  // the mask stays as it was
  }
  *mask = bits;
  return count;
}

uint32_t LumOsUtils::CpuGetTotalCount() {
  uint32_t count = 1;
  ReadCpuList(lum_paths::kCpuPresent,
              [&](const char* text, size_t length) { count = lum_os::ParsePresentCpuList(text, length); });
  return count;
}
