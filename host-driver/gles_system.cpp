// The system's GLES functions behind the driver's GL entry points.
//
// The system libGLESv2 is opened by the absolute path found when the driver
// was configured, as the system libEGL is (system_egl.cpp): a program that
// loads this driver as its libGLESv2 must never have the driver find itself.
// Each function is looked up at its first call, on that handle, then through
// the system EGL's eglGetProcAddress (extension functions); one that would
// resolve into the driver or the front library is refused.
#include <dlfcn.h>
#include <string.h>

#include "gles_entries.h"
#include "host_driver.h"
#include "lum_debug.h"

#ifndef LUM_SYSTEM_GLES_PATH
#error "LUM_SYSTEM_GLES_PATH: the absolute path of the system's libGLESv2.so.2"
#endif

namespace host_driver {

std::atomic<void*> g_glSystem[GlEntryCount];

namespace {

// What a call of a function the system lacks does, as the system's own
// dispatch does for a function no context provides: nothing, result 0.
uintptr_t NoSystemFunction() { return 0; }

}  // namespace

void* ResolveGl(uint32_t entry) {
  static void* const gles = OpenSystemLibrary(LUM_SYSTEM_GLES_PATH);
  static void* const egl = OpenSystemLibrary(LUM_SYSTEM_EGL_PATH);
  static const auto getProcAddress =
      egl != nullptr ? reinterpret_cast<void* (*)(const char*)>(dlsym(egl, "eglGetProcAddress")) : nullptr;
  const char* name = g_glNames[entry];
  void* function = gles != nullptr ? dlsym(gles, name) : nullptr;
  if (function == nullptr && getProcAddress != nullptr) function = getProcAddress(name);
  const void* base = ObjectBase(function);
  if (function != nullptr && (base == ObjectBase(reinterpret_cast<const void*>(&ResolveGl)) ||
                              base == ObjectBase(&EglEntry::s_eglLumIf))) {
    LumDbgOutputMsg("host driver: %s resolves into the front library or the driver", name);
    function = nullptr;
  }
  if (function == nullptr) function = reinterpret_cast<void*>(&NoSystemFunction);
  g_glSystem[entry].store(function, std::memory_order_relaxed);
  return function;
}

namespace {

int32_t FindGl(const char* name) {
  if (name == nullptr || name[0] != 'g' || name[1] != 'l') return -1;
  uint32_t low = 0, high = GlEntryCount;
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    const int order = strcmp(g_glNames[middle], name);
    if (order == 0) return static_cast<int32_t>(middle);
    if (order < 0) low = middle + 1; else high = middle;
  }
  return -1;
}

}  // namespace

void* GlEntryPoint(const char* name) {
  const int32_t entry = FindGl(name);
  return entry >= 0 ? g_glEntryPoints[entry] : nullptr;
}

bool GlRecorded(const char* name) {
  const int32_t entry = FindGl(name);
  return entry >= 0 && g_glRecorded[entry];
}

}  // namespace host_driver
