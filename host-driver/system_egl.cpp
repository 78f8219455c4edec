// The system EGL: opened by absolute path, every function checked to lie
// outside the library and this driver.
//
// A program may load libLUMEGL_talven.so in place of its libEGL (a
// libEGL.so.1 link on LD_LIBRARY_PATH, or LD_PRELOAD). Looking the system's
// functions up by name in the global scope would then find the library's own
// exports and loop forever. So the driver opens the system libEGL by the
// absolute path found when the driver was configured, looks each function up
// on that handle only, and refuses to start if any function still resolves
// into the library or into itself.
#include <dlfcn.h>
#include <string.h>

#include "host_driver.h"
#include "lum_debug.h"

#ifndef LUM_SYSTEM_EGL_PATH
#error "LUM_SYSTEM_EGL_PATH: the absolute path of the system's libEGL.so.1"
#endif

namespace host_driver {

void* g_systemSlots[LumEglSlotCount];
void* g_systemGlGetDebugMessageLog;
void* g_systemGlDebugMessageCallback;

const char* const g_slotNames[LumEglSlotCount] = {
#define HOST_SLOT_NAME(kind, result, name, params, args, fallback) #name,
    LUM_EGL_ENTRY_LIST(HOST_SLOT_NAME)
#undef HOST_SLOT_NAME
};

namespace {

// The standard EGL functions are those named egl... that are not the vendor
// functions (suffix TAVR, or the internal image pair). The others have no
// counterpart in the system EGL.
bool IsStandard(const char* name) {
  if (strncmp(name, "egl", 3) != 0) return false;
  const size_t length = strlen(name);
  if (length > 4 && strcmp(name + length - 4, "TAVR") == 0) return false;
  if (length > 8 && strcmp(name + length - 8, "Internal") == 0) return false;
  return true;
}

void* g_libraryHandle;  // the library itself, to answer eglGetProcAddress

}  // namespace

void* OpenSystemLibrary(const char* path) {
  // Kept for the life of the process: EGL objects the program holds outlive
  // an unload of this driver (the last eglReleaseThread), the program holds
  // the functions, and the GL dispatch of the current context lives on in
  // the system's libraries.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) LumDbgOutputMsg("host driver: cannot open %s: %s", path, dlerror());
  return handle;
}

const void* ObjectBase(const void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

bool OpenSystemEgl(const void* libraryCode) {
  void* handle = OpenSystemLibrary(LUM_SYSTEM_EGL_PATH);
  if (handle == nullptr) return false;
  const void* library = ObjectBase(libraryCode);
  const void* self = ObjectBase(reinterpret_cast<const void*>(&OpenSystemEgl));
  auto getProcAddress = reinterpret_cast<__eglMustCastToProperFunctionPointerType (*)(const char*)>(
      dlsym(handle, "eglGetProcAddress"));
  // Looking functions up resets the calling thread's EGL error, and the
  // program's EGL call that made the library load the driver may come right
  // after a failed one: the error is kept for the program's next eglGetError.
  auto getError = reinterpret_cast<EGLint (*)()>(dlsym(handle, "eglGetError"));
  const EGLint heldError = getError != nullptr ? getError() : EGL_SUCCESS;
  for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
    const char* name = g_slotNames[slot];
    g_systemSlots[slot] = nullptr;
    if (!IsStandard(name)) continue;
    void* function = dlsym(handle, name);
    // Extension functions are reached through eglGetProcAddress only.
    if (function == nullptr && getProcAddress != nullptr) {
      function = reinterpret_cast<void*>(getProcAddress(name));
    }
    if (function == nullptr) continue;
    const void* base = ObjectBase(function);
    if (base == library || base == self) {
      LumDbgOutputMsg("host driver: %s from %s resolves into the front library or the driver",
                      name, LUM_SYSTEM_EGL_PATH);
      return false;
    }
    g_systemSlots[slot] = function;
  }
  if (getProcAddress != nullptr) {
    g_systemGlGetDebugMessageLog = reinterpret_cast<void*>(getProcAddress("glGetDebugMessageLogKHR"));
    g_systemGlDebugMessageCallback = reinterpret_cast<void*>(getProcAddress("glDebugMessageCallbackKHR"));
  }
  HoldError(heldError);
  // Whatever name the program loaded the library under, this handle is the
  // copy that called InitLum.
  Dl_info info;
  if (g_libraryHandle == nullptr && dladdr(libraryCode, &info) != 0) {
    g_libraryHandle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }
  return true;
}

void CloseSystemEgl() {
  if (g_libraryHandle != nullptr) dlclose(g_libraryHandle);
  g_libraryHandle = nullptr;
}

void* LibraryExport(const char* name) {
  for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
    if (strcmp(g_slotNames[slot], name) != 0) continue;
    // Only where the system has the function too, so that a program sees
    // the same set of functions as straight on the system EGL.
    if (g_systemSlots[slot] == nullptr || g_libraryHandle == nullptr) return nullptr;
    return dlsym(g_libraryHandle, name);
  }
  return nullptr;
}

}  // namespace host_driver
