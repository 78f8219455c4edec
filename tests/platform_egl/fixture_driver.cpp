// A driver that hands out no EGL 1.5 function of its own: eglGetDisplay and
// eglGetError answer with values of their own, so that a test sees the
// library reached; eglGetProcAddress gives null, or (FIXTURE_GLOBAL_LOOKUP)
// whatever the process's global scope has under the name, which for EGL
// functions is the platform libEGL in front of the library.
#include <dlfcn.h>

#include "lum_egl_entry.h"

namespace {

EGLint GetError() { return EGL_BAD_NATIVE_WINDOW; }
EGLDisplay GetDisplay(EGLNativeDisplayType) { return reinterpret_cast<EGLDisplay>(0x1234); }

__eglMustCastToProperFunctionPointerType GetProcAddress(const char* name) {
#ifdef FIXTURE_GLOBAL_LOOKUP
  return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(dlsym(RTLD_DEFAULT, name));
#else
  (void)name;
  return nullptr;
#endif
}

}  // namespace

int32_t InitLum(LumEglInterface* table) {
  table->eglGetError = GetError;
  table->eglGetDisplay = GetDisplay;
  table->eglGetProcAddress = GetProcAddress;
  return 1;
}
