// The 76 forwarding exports, generated from LUM_EGL_ENTRY_LIST.
//
// The Khronos prototypes are declared first, so that a row whose signature
// differs from the standard one fails to compile here.
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "entry/egl_entry_internal.h"

// Get the table (loading the driver and registering the thread as needed),
// call the slot with the arguments unchanged, or return the fallback. The
// slot is read once: it does not change while this thread is registered.
#define LUM_EGL_FORWARDING_BODY(name, args, fallback)                                        \
  {                                                                                          \
    const LumEglInterface* const table = lum_entry::Acquire(lum_entry::WhenUnloaded::kNull); \
    if (table != nullptr) {                                                                  \
      const auto slot = table->name;                                                         \
      if (slot != nullptr) return slot args;                                                 \
    }                                                                                        \
    return fallback;                                                                         \
  }

#define LUM_EGL_EXPORT_FORWARD(result, name, params, args, fallback) \
  result name params LUM_EGL_FORWARDING_BODY(name, args, fallback)
// eglReleaseThread is written out below.
#define LUM_EGL_EXPORT_RELEASE(result, name, params, args, fallback)

#define LUM_EGL_EXPORT(kind, result, name, params, args, fallback) \
  LUM_EGL_EXPORT_##kind(result, name, params, args, fallback)

extern "C" {

LUM_EGL_ENTRY_LIST(LUM_EGL_EXPORT)

// Calls its slot, then ends this thread's use of the driver; the result is
// the slot's, or EGL_FALSE when there was none. The thread is registered by
// the table lookup first, so a thread without earlier EGL calls is
// registered and removed in the same call.
EGLBoolean eglReleaseThread() {
  EGLBoolean result = EGL_FALSE;
  const LumEglInterface* const table = lum_entry::Acquire(lum_entry::WhenUnloaded::kNull);
  if (table != nullptr) {
    const auto slot = table->eglReleaseThread;
    if (slot != nullptr) result = slot();
  }
  EglEntry::releaseEglLumIfThread();
  return result;
}

}  // extern "C"

#undef LUM_EGL_EXPORT
#undef LUM_EGL_EXPORT_RELEASE
#undef LUM_EGL_EXPORT_FORWARD
#undef LUM_EGL_FORWARDING_BODY
