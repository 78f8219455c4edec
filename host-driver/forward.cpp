// The forwarding functions of the interface table.
//
// Every standard slot calls the system's function with its arguments
// unchanged and returns its result unchanged. Around the call it keeps two
// things a driver keeps:
//  - the thread's EGL error. Reporting a failed call as a KHR message needs
//    its error code, and reading it from the system (eglGetError) resets it
//    there; so the code read is held per thread and handed to the program's
//    next eglGetError, exactly as the system would have answered. Any later
//    call replaces it, as it replaces the system's (the three wait functions
//    keep it while no context is current, as the system does).
//  - the context records: creation, destruction, make-current, swaps and
//    waits are recorded after the call succeeded (contexts.cpp).
// Slots without a system function stay null, so the library's fallback
// answers for them.
#include <string.h>

#include <cstddef>
#include <type_traits>

#include "egl_calls.h"
#include "host_driver.h"
#include "lum_os_utils.h"

namespace host_driver {

namespace {

thread_local EGLint t_pendingError;  // 0: the system holds the thread's error

// What result of a slot means failure.
enum class FailsWith { kNothing, kZero, kMinusOne };

constexpr FailsWith FailureOf(LumEglSlot slot) {
  switch (slot) {
#define HOST_FAILURE(name, own, fails, recorded, keepsError) \
  case LumEglSlot_##name:                                    \
    return FailsWith::fails;
    HOST_EGL_CALLS(HOST_FAILURE)
#undef HOST_FAILURE
    default:
      return FailsWith::kZero;  // EGL_FALSE, or a null handle
  }
}

constexpr bool KeepsErrorWithoutContext(LumEglSlot slot) {
  switch (slot) {
#define HOST_KEEPS(name, own, fails, recorded, keepsError) \
  case LumEglSlot_##name:                                  \
    return keepsError;
    HOST_EGL_CALLS(HOST_KEEPS)
#undef HOST_KEEPS
    default:
      return false;
  }
}

void AfterCall(LumEglSlot slot, bool failed) {
  if (failed) {
    const EGLint error = System<EGLint (*)()>(LumEglSlot_eglGetError)();
    t_pendingError = error == EGL_SUCCESS ? 0 : error;
    if (error != EGL_SUCCESS) OnFailure(g_slotNames[slot], error);
    return;
  }
  // With an error held here the system's own is EGL_SUCCESS, so asking it
  // for the current context changes nothing the program can see.
  if (KeepsErrorWithoutContext(slot) && t_pendingError != 0 &&
      System<EGLContext (*)()>(LumEglSlot_eglGetCurrentContext)() == EGL_NO_CONTEXT) {
    return;
  }
  t_pendingError = 0;
}

template <LumEglSlot Slot, typename R>
bool Failed(R result) {
  if constexpr (FailureOf(Slot) == FailsWith::kZero) {
    return result == R{};
  } else if constexpr (FailureOf(Slot) == FailsWith::kMinusOne) {
    return result == R(-1);
  } else {
    return false;
  }
}

template <LumEglSlot Slot, typename F>
struct Forward;

template <LumEglSlot Slot, typename R, typename... A>
struct Forward<Slot, R (*)(A...)> {
  static R Call(A... args) {
    if constexpr (std::is_void_v<R>) {
      System<R (*)(A...)>(Slot)(args...);
      AfterCall(Slot, false);
    } else {
      const R result = System<R (*)(A...)>(Slot)(args...);
      AfterCall(Slot, Failed<Slot>(result));
      return result;
    }
  }
};

#define HOST_FORWARD(name) \
  Forward<LumEglSlot_##name, decltype(LumEglInterface::name)>::Call

// The slots that do more than forward.

EGLint HostGetError() {
  if (t_pendingError != 0) {
    const EGLint error = t_pendingError;
    t_pendingError = 0;
    return error;
  }
  return System<EGLint (*)()>(LumEglSlot_eglGetError)();
}

__eglMustCastToProperFunctionPointerType HostGetProcAddress(const char* name) {
  const auto result = HOST_FORWARD(eglGetProcAddress)(name);
  if (name == nullptr) return result;
  // The standard EGL functions go through the library, so that a program
  // that looks them up still reaches the table; the KHR debug log and
  // callback are the driver's own.
  if (void* own = DebugEntryPoint(name)) return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(own);
  if (void* front = LibraryExport(name)) return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(front);
  // The GLES functions the system has go through the driver's own.
  if (result != nullptr) {
    if (void* gl = GlEntryPoint(name)) return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(gl);
  }
  return result;
}

EGLContext HostCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs) {
  const EGLContext context = HOST_FORWARD(eglCreateContext)(dpy, config, share, attribs);
  if (context != EGL_NO_CONTEXT) OnContextCreated(dpy, config, share, context);
  return context;
}

EGLBoolean HostDestroyContext(EGLDisplay dpy, EGLContext context) {
  const EGLBoolean done = HOST_FORWARD(eglDestroyContext)(dpy, context);
  if (done) OnContextDestroyed(dpy, context);
  return done;
}

EGLBoolean HostMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
  const EGLBoolean done = HOST_FORWARD(eglMakeCurrent)(dpy, draw, read, context);
  if (done) OnMakeCurrent(dpy, draw, read, context);
  return done;
}

// Whether the library unmaps the driver when this thread's release is done:
// it is the one thread left in the library's thread list.
bool LastThreadLeaving() {
  EglEntry::s_eglLumIfMutex.Lock();
  const LumListEntry* head = EglEntry::s_threadList.head;
  const bool last = EglEntry::s_threadList.entryCount == 1 &&
                    head->data == reinterpret_cast<void*>(static_cast<intptr_t>(LumOsUtils::GetThreadID()));
  EglEntry::s_eglLumIfMutex.Unlock();
  return last;
}

EGLBoolean HostReleaseThread() {
  const EGLBoolean done = HOST_FORWARD(eglReleaseThread)();
  if (done) OnThreadReleased();
  // The library unmaps the driver after this call, but a program that loaded
  // the driver as its GLES library keeps it mapped, and then no unload
  // handler runs: the records end here, so that every log is whole on disk
  // once the last thread has left. (A thread that registers between this
  // check and the library's release finds the driver without records, and
  // its calls are forwarded unrecorded until the next unload.)
  if (LastThreadLeaving()) DestroyState();
  return done;
}

EGLBoolean HostTerminate(EGLDisplay dpy) {
  const EGLBoolean done = HOST_FORWARD(eglTerminate)(dpy);
  if (done) OnTerminate(dpy);
  return done;
}

EGLBoolean HostSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  const EGLBoolean done = HOST_FORWARD(eglSwapBuffers)(dpy, surface);
  if (done) OnSwap();
  return done;
}

EGLBoolean HostWaitClient() {
  const EGLBoolean done = HOST_FORWARD(eglWaitClient)();
  if (done) OnWait();
  return done;
}

EGLBoolean HostWaitGL() {
  const EGLBoolean done = HOST_FORWARD(eglWaitGL)();
  if (done) OnWait();
  return done;
}

EGLSurface HostCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                   const EGLint* attribs) {
  const EGLSurface surface = HOST_FORWARD(eglCreateWindowSurface)(dpy, config, window, attribs);
  if (surface != EGL_NO_SURFACE) OnSurfaceEvent(dpy, "eglCreateWindowSurface", surface);
  return surface;
}

EGLSurface HostCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attribs) {
  const EGLSurface surface = HOST_FORWARD(eglCreatePbufferSurface)(dpy, config, attribs);
  if (surface != EGL_NO_SURFACE) OnSurfaceEvent(dpy, "eglCreatePbufferSurface", surface);
  return surface;
}

EGLSurface HostCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                   const EGLint* attribs) {
  const EGLSurface surface = HOST_FORWARD(eglCreatePixmapSurface)(dpy, config, pixmap, attribs);
  if (surface != EGL_NO_SURFACE) OnSurfaceEvent(dpy, "eglCreatePixmapSurface", surface);
  return surface;
}

EGLSurface HostCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum type, EGLClientBuffer buffer,
                                             EGLConfig config, const EGLint* attribs) {
  const EGLSurface surface = HOST_FORWARD(eglCreatePbufferFromClientBuffer)(dpy, type, buffer, config, attribs);
  if (surface != EGL_NO_SURFACE) OnSurfaceEvent(dpy, "eglCreatePbufferFromClientBuffer", surface);
  return surface;
}

EGLBoolean HostDestroySurface(EGLDisplay dpy, EGLSurface surface) {
  const EGLBoolean done = HOST_FORWARD(eglDestroySurface)(dpy, surface);
  if (done) OnSurfaceEvent(dpy, "eglDestroySurface", surface);
  return done;
}

// The one sub-driver helper with a meaning on the host: whether a context
// is one of this driver's.
int32_t HostIsValidContext(intptr_t context) { return IsDriverContext(reinterpret_cast<EGLContext>(context)); }

// A slot the system has gets the driver's function; one that only forwards
// keeps its forwarding function.
template <typename F>
void Override(F& slot, F own) {
  if (slot != nullptr) slot = own;
}
template <typename F>
void Override(F&, std::nullptr_t) {}

}  // namespace

void HoldError(EGLint error) { t_pendingError = error == EGL_SUCCESS ? 0 : error; }

void FillTable(LumEglInterface* table) {
  // Every standard slot forwards; the vendor slots, InitClientCallback and
  // the sub-driver helpers have no counterpart on the host and stay null,
  // except the context check.
#define HOST_FILL(kind, result, name, params, args, fallback) \
  table->name = g_systemSlots[LumEglSlot_##name] != nullptr ? HOST_FORWARD(name) : nullptr;
  LUM_EGL_ENTRY_LIST(HOST_FILL)
#undef HOST_FILL
  // The slots where the driver does more than forward.
#define HOST_FORWARDS nullptr
#define HOST_OWN(name, own, fails, recorded, keepsError) Override(table->name, own);
  HOST_EGL_CALLS(HOST_OWN)
#undef HOST_OWN
#undef HOST_FORWARDS
  table->EglSubDriverHelperIsValidContext = &HostIsValidContext;
}

}  // namespace host_driver
