/* The host's platform libEGL.so.1: what a device's system EGL is in front of
 * the library there. It exports every function of the Khronos header
 * (platform_egl_entries.h, written from EGL/egl.h at build time) and keeps
 * no EGL state of its own beyond one error per thread:
 *   - a function the library exports is the library's (looked up once in
 *     libLUMEGL_talven.so, a needed library of this one);
 *   - any other is asked of the library's eglGetProcAddress at every call,
 *     because the answer may lie in the driver, which the library unmaps
 *     at the process's last eglReleaseThread and may map again elsewhere;
 *   - when neither has it, the call returns the zero of its result type,
 *     EGL's failure result (EGL_FALSE, EGL_NO_DISPLAY, EGL_NO_SURFACE,
 *     EGL_NO_SYNC, EGL_NO_IMAGE, NULL), and the thread's next eglGetError
 *     returns EGL_BAD_ACCESS: no argument is wrong, the function is out of
 *     reach.
 * No lock is taken: a lookup made twice by two threads gives the same
 * answer, so a fork or a re-entry from the driver at any moment is safe. */
#include <EGL/egl.h>
#include <dlfcn.h>
#include <stddef.h>

#include "platform_egl_entries.h"

#define PLATFORM_EGL_LIBRARY "libLUMEGL_talven.so"

enum {
#define PLATFORM_EGL_ENUM(kind, result, name, params, args) Entry_##name,
  PLATFORM_EGL_LIST(PLATFORM_EGL_ENUM)
#undef PLATFORM_EGL_ENUM
  EntryCount
};
_Static_assert(EntryCount == PLATFORM_EGL_COUNT, "one entry per prototype");

static const char* const kNames[EntryCount] = {
#define PLATFORM_EGL_NAME(kind, result, name, params, args) #name,
    PLATFORM_EGL_LIST(PLATFORM_EGL_NAME)
#undef PLATFORM_EGL_NAME
};

/* This file's own exports, never taken for a target: a driver that answers
 * eglGetProcAddress from the global scope would hand them back, and the
 * call would come here again for ever. (Linked with -Bsymbolic-functions,
 * so these are the functions below, whoever else defines the names.) */
static void* OwnFunction(unsigned entry) {
  static void* const own[EntryCount] = {
#define PLATFORM_EGL_OWN(kind, result, name, params, args) (void*)&name,
      PLATFORM_EGL_LIST(PLATFORM_EGL_OWN)
#undef PLATFORM_EGL_OWN
  };
  return own[entry];
}

static int IsOwn(const void* function) {
  for (unsigned i = 0; i < EntryCount; ++i) {
    if (OwnFunction(i) == function) return 1;
  }
  return 0;
}

/* Marks an entry that the library does not export. */
static char g_notExported;

/* Per entry, atomic: null until looked up, then the library's function or
 * &g_notExported. */
static void* g_exports[EntryCount];

/* The error of this thread's last call that went to no function, until its
 * next EGL call; 0 when there is none. Initial-exec: four bytes of the static
 * TLS reserve that glibc keeps for libraries opened later (a program may
 * dlopen its libEGL); a dynamic TLS block here made LeakSanitizer's thread
 * scan crash at exit in every client that opened it. */
static _Thread_local EGLint t_pendingError __attribute__((tls_model("initial-exec")));

static void* Library(void) {
  static void* handle; /* atomic */
  void* library = __atomic_load_n(&handle, __ATOMIC_ACQUIRE);
  if (library == NULL) {
    /* Loaded with this file (a needed library), so this only finds it. */
    library = dlopen(PLATFORM_EGL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (library != NULL) __atomic_store_n(&handle, library, __ATOMIC_RELEASE);
  }
  return library;
}

static void* LibraryExport(unsigned entry) {
  void* function = __atomic_load_n(&g_exports[entry], __ATOMIC_ACQUIRE);
  if (function == NULL) {
    void* library = Library();
    if (library == NULL) return NULL;
    function = dlsym(library, kNames[entry]);
    if (function == NULL) {
      (void)dlerror(); /* the program's next dlerror is about its own calls */
      function = &g_notExported;
    } else if (IsOwn(function)) {
      function = &g_notExported;
    }
    __atomic_store_n(&g_exports[entry], function, __ATOMIC_RELEASE);
  }
  return function == &g_notExported ? NULL : function;
}

/* What a call of `entry` goes to, or null. */
static void* Target(unsigned entry) {
  void* function = LibraryExport(entry);
  if (function != NULL || entry == Entry_eglGetProcAddress) return function;
  __eglMustCastToProperFunctionPointerType (*getProcAddress)(const char*) =
      (__eglMustCastToProperFunctionPointerType(*)(const char*))LibraryExport(Entry_eglGetProcAddress);
  if (getProcAddress == NULL) return NULL;
  function = (void*)getProcAddress(kNames[entry]);
  return IsOwn(function) ? NULL : function;
}

#define PLATFORM_EGL_EXPORT __attribute__((visibility("default")))

/* Every call but eglGetError ends the pending error, as it sets its own. */
#define PLATFORM_EGL_CALL(result, name, params, args)              \
  PLATFORM_EGL_EXPORT result EGLAPIENTRY name params {              \
    typedef result(EGLAPIENTRYP Function) params;                   \
    if (t_pendingError != 0) t_pendingError = 0;                    \
    const Function function = (Function)Target(Entry_##name);       \
    if (function != NULL) return function args;                     \
    t_pendingError = EGL_BAD_ACCESS;                                \
    return (result)0;                                               \
  }

/* The pending error first, if any; the library's error is then read too, so
 * that it starts afresh as after any eglGetError. Without the library, what
 * the library says without a driver. */
#define PLATFORM_EGL_ERROR(result, name, params, args)                       \
  PLATFORM_EGL_EXPORT result EGLAPIENTRY name params {                        \
    typedef result(EGLAPIENTRYP Function) params;                             \
    const EGLint pending = t_pendingError;                                    \
    const Function function = (Function)Target(Entry_##name);                 \
    if (pending != 0) {                                                       \
      t_pendingError = 0;                                                     \
      if (function != NULL) (void)function args;                              \
      return pending;                                                         \
    }                                                                         \
    return function != NULL ? function args : EGL_NOT_INITIALIZED;           \
  }

#define PLATFORM_EGL_DEFINE(kind, result, name, params, args) PLATFORM_EGL_##kind(result, name, params, args)
PLATFORM_EGL_LIST(PLATFORM_EGL_DEFINE)
