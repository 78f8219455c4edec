// The host driver's shared declarations.
//
// The driver fills the library's interface table with forwarding functions
// (forward.cpp) that call the system EGL (system_egl.cpp) and keep, per EGL
// context, the records a driver keeps: a LumContext with its debug groups,
// its KHR message ring and its binary log (contexts.cpp). Every record comes
// from LumCalloc; the set of contexts is guarded by one LumMutex.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>

#include "lum_driver.h"
#include "lum_egl_entry.h"
#include "lum_linked_list.h"
#include "lum_mutex.h"

namespace host_driver {

// --- The system EGL (system_egl.cpp) ---------------------------------------

// The system's function for each standard slot, null where the system has
// none; filled by OpenSystemEgl and kept for the life of the process.
extern void* g_systemSlots[LumEglSlotCount];
// Each slot's function name, in slot order.
extern const char* const g_slotNames[LumEglSlotCount];

// Opens the system libEGL by its absolute path and looks up every standard
// EGL function of the table. False (with a message) when it cannot be opened
// or when a function would resolve into the library (the object holding
// `libraryCode`) or into this driver.
bool OpenSystemEgl(const void* libraryCode);
// Drops the driver's reference to the library (at unload).
void CloseSystemEgl();
// Opens the system library at the absolute `path`, kept for the life of the
// process; null (with a message) when it cannot be opened.
void* OpenSystemLibrary(const char* path);
// The load address of the object holding `address`, null when none does.
const void* ObjectBase(const void* address);
// The library's own export of a standard EGL function that the system EGL
// also has, or null.
void* LibraryExport(const char* name);

// The system GL's GL_KHR_debug log and callback functions, looked up with
// the others so that answering a GL call never touches the thread's EGL
// error; null when the system has none.
extern void* g_systemGlGetDebugMessageLog;
extern void* g_systemGlDebugMessageCallback;

template <typename F>
F System(LumEglSlot slot) {
  return reinterpret_cast<F>(g_systemSlots[slot]);
}

// --- The GLES functions (gles_system.cpp, gles_entries.cpp) ------------------

// The driver's GLES function of `name` (the core ones are also its exports),
// or null when the name is not a GLES function.
void* GlEntryPoint(const char* name);
// Whether the driver records calls of the GLES function `name`.
bool GlRecorded(const char* name);

// --- The table (forward.cpp) ----------------------------------------------

// Fills all 76 slots: the forwarding functions where the system EGL has the
// slot's function, null elsewhere (see forward.cpp).
void FillTable(LumEglInterface* table);
// Holds `error` as the calling thread's EGL error, for its next eglGetError.
void HoldError(EGLint error);

// --- Properties (properties.cpp) --------------------------------------------

// Reads `key` from the host stand-in of the system properties: "key=value"
// lines in <device root>/data/local.prop, the file the library's platform
// layer reads, where the device root is the part of this driver's own path
// before /vendor/lib64/egl/ ("" at the fixed path on a device, "." when the
// test flavour maps it). Copies at most `size` - 1 characters; false when
// unset or empty.
bool PropertyGet(const char* key, char* value, unsigned size);
bool PropertyGetBool(const char* key, bool defaultValue);
uint32_t PropertyGetUint(const char* key, uint32_t defaultValue);

// --- Contexts (contexts.cpp) -------------------------------------------------

struct HostContext;

// Creates the driver state (settings, context set, its lock). False when out
// of memory.
bool CreateState(bool binaryLogs);
// Ends every context record (closing its binary log) and frees the state.
void DestroyState();
// A forked child may have inherited the state lock held by a thread that
// does not exist there: it gets a fresh one.
void RenewStateLockAfterFork();

// Bookkeeping after a successful EGL call; each does nothing without state.
void OnContextCreated(EGLDisplay display, EGLConfig config, EGLContext shared, EGLContext context);
void OnContextDestroyed(EGLDisplay display, EGLContext context);
void OnMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context);
void OnThreadReleased();
void OnTerminate(EGLDisplay display);
void OnSurfaceEvent(EGLDisplay display, const char* what, EGLSurface surface);
void OnSwap();
void OnWait();
// A failed EGL call: a KHR debug message into the current context's log.
void OnFailure(const char* function, EGLint error);
// 1 when `context` is a live context of this driver.
int32_t IsDriverContext(EGLContext context);

// GL_KHR_debug entry points the driver answers itself (through
// eglGetProcAddress): the message log hands out the current context's ring
// first, then the system's GL messages; the callback is registered with the
// context record and with the system GL.
void* DebugEntryPoint(const char* name);

}  // namespace host_driver
