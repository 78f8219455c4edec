// LumOsUtils: where the profiler shim library is, when profiling is on.
//
// The lookup only locates the shim: a library found on the linker's search
// path is opened briefly to see that it has the profiler's entry point and
// closed again. What the driver does with the path is its own business.
#include <dlfcn.h>
#include <string.h>
#include <sys/prctl.h>

#include "lum_file.h"
#include "lum_os_utils.h"
#include "platform/bionic.h"
#include "platform/system_log.h"
#include "platform/system_properties.h"

const char* PROP_PROFILER_ENABLED = "debug.egl.profiler";
const char* PROP_LIBRARY_PATH = "persist.sys.ovr.profiler.lib64";
const char* PROP_DEBUG_LIBRARY_PATH = "debug.egl.profiler.lib64";
const char* PROP_DEBUGGABLE = "ro.debuggable";
const char* DEFAULT_LIBRARY_NAME = "libtracekit_lum.so";

namespace {

// The search-path test uses the name itself, not DEFAULT_LIBRARY_NAME, so a
// driver that repoints the global changes only the fallbacks.
constexpr char kShimName[] = "libtracekit_lum.so";
constexpr char kShimEntry[] = "InitializeProfiler";
constexpr char kLogTag[] = "ZTP loading";

// The shim on the linker's default search path, if it has its entry point.
LumFile* FromSearchPath() {
  void* shim = dlopen(kShimName, RTLD_LAZY);
  if (shim == nullptr) return nullptr;
  LumFile* found = nullptr;
  lum_platform::LogWrite(lum_platform::kLogDebug, kLogTag, "Found shim on default path");
  if (dlsym(shim, kShimEntry) != nullptr) {
    lum_platform::LogWrite(lum_platform::kLogDebug, kLogTag, " ... with init");
    found = LumFile::Create(kShimName, 0);
  }
  dlclose(shim);
  return found;
}

bool Debuggable() {
  return lum_platform::PropertyGetBool(PROP_DEBUGGABLE, false) || prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
}

// This library's directory with its trailing '/', cut to the buffer; empty
// when the linker cannot name the file or its path has no '/'.
void OwnDirectory(char* buffer, size_t size) {
  buffer[0] = '\0';
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LumOsUtils::GetProfilerShimLibrary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return;
  }
  const char* slash = strrchr(info.dli_fname, '/');
  if (slash == nullptr) return;
  const size_t length = static_cast<size_t>(slash - info.dli_fname) + 1;
  const size_t kept = length < size ? length : size - 1;
  memcpy(buffer, info.dli_fname, kept);
  buffer[kept] = '\0';
}

}  // namespace

LumFile* LumOsUtils::GetProfilerShimLibrary() {
  if (!lum_platform::PropertyGetBool(PROP_PROFILER_ENABLED, false)) return nullptr;
  if (LumFile* found = FromSearchPath()) return found;

  // A system property value's size bounds every copy.
  char path[lum_platform::kPropertyValueMax];
  lum_platform::PropertyGet(PROP_LIBRARY_PATH, path, "");
  if (path[0] == '\0' && Debuggable()) lum_platform::PropertyGet(PROP_DEBUG_LIBRARY_PATH, path, "");
  if (path[0] == '\0') {
    OwnDirectory(path, sizeof path);
    lum_platform::Strlcat(path, DEFAULT_LIBRARY_NAME, sizeof path);
  }
  if (strcmp(path, DEFAULT_LIBRARY_NAME) == 0) {
    LumOsUtils::Snprintf(path, sizeof path, "egl/%s", DEFAULT_LIBRARY_NAME);
  }
  // The path as it stands, not resolved against this library's directory.
  return LumFile::Create(path, 0);
}
