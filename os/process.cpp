// LumOsUtils: process and thread identity, and the library's own file.
#include <dlfcn.h>

#include <cstdint>

#include "lum_os_utils.h"
#include "platform/bionic.h"

// The program's short name, kept by the C library (glibc and bionic alike).
extern "C" const char* __progname;

int32_t LumOsUtils::GetProcessID() { return lum_platform::Getpid(); }

int32_t LumOsUtils::GetThreadID() { return lum_platform::Gettid(); }

const char* LumOsUtils::GetProcessName() { return __progname; }

int LumOsUtils::GetModuleName(char* buffer, unsigned long size) {
  // Our own code lies in our own file, so the linker's answer for this very
  // function names the library.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LumOsUtils::GetModuleName), &info) == 0 ||
      info.dli_fname == nullptr) {
    return 0;
  }
  // The size is taken as 32 bits, as the driver's callers expect.
  lum_platform::Strlcpy(buffer, info.dli_fname, static_cast<uint32_t>(size));
  return 1;
}
