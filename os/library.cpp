// LumOsUtils: dynamic libraries, through the platform's dynamic linker.
#include <dlfcn.h>

#include "diagnostics/debug_info.h"
#include "lum_debug.h"
#include "lum_os_utils.h"

void* LumOsUtils::LibMap(const char* path) {
  void* handle = dlopen(path, RTLD_NOW);
  if (handle == nullptr && (lum_diagnostics::DbgGroupMask() & LumDebugGroupOs) != 0) {
    // The linker's error text is per thread, so it is this call's reason.
    const char* reason = dlerror();
    LumDbgOutputMsg("os_lib_map error: %s, on '%s'\n", reason != nullptr ? reason : "unknown", path);
  }
  return handle;
}

int LumOsUtils::LibUnmap(void* handle) {
  // glibc's dlclose(NULL) crashes; a handle that was never mapped is a no-op.
  if (handle != nullptr) dlclose(handle);
  return 0;
}

void* LumOsUtils::LibGetaddr(void* handle, const char* name) {
  // glibc's dlsym crashes on a null name as well.
  if (handle == nullptr || name == nullptr) return nullptr;
  return dlsym(handle, name);
}
