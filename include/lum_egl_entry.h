// The driver entry: the interface table that the driver library fills, the
// loader that maps the driver and registers the threads using it, and the
// forwarding exports (the EGL API, InitClientCallback and the sub-driver
// helpers).
//
// LUM_EGL_ENTRY_LIST is the one description of the table. Each row is
//   X(kind, result, name, (parameters), (arguments), fallback)
// in slot order: row i is slot i. `kind` is FORWARD for an export that only
// forwards, or RELEASE for eglReleaseThread, which also ends the thread's use
// of the driver. `fallback` is what the export returns when there is no
// table or the slot is null; it is empty for exports without a result. The
// slot numbering, the table layout, the export declarations, the exports
// themselves and the tests all expand this list, so an export cannot drift
// from its slot.
//
// Vendor functions known only by their argument count take pointer-sized
// arguments (intptr_t), so any value passes whole, and return a 32-bit value;
// a first argument that is 32-bit by contract is uint32_t.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <type_traits>

#include "lum_export.h"
#include "lum_linked_list.h"
#include "lum_mutex.h"

// clang-format off
#define LUM_EGL_ENTRY_LIST(X) \
  X(FORWARD, EGLint, eglGetError, (), (), EGL_NOT_INITIALIZED) \
  X(FORWARD, EGLDisplay, eglGetDisplay, (EGLNativeDisplayType display_id), (display_id), EGL_NO_DISPLAY) \
  X(FORWARD, EGLBoolean, eglInitialize, (EGLDisplay dpy, EGLint* major, EGLint* minor), (dpy, major, minor), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglTerminate, (EGLDisplay dpy), (dpy), EGL_FALSE) \
  X(FORWARD, const char*, eglQueryString, (EGLDisplay dpy, EGLint name), (dpy, name), nullptr) \
  X(FORWARD, EGLBoolean, eglGetConfigs, (EGLDisplay dpy, EGLConfig* configs, EGLint config_size, EGLint* num_config), (dpy, configs, config_size, num_config), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglChooseConfig, (EGLDisplay dpy, const EGLint* attrib_list, EGLConfig* configs, EGLint config_size, EGLint* num_config), (dpy, attrib_list, configs, config_size, num_config), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglGetConfigAttrib, (EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value), (dpy, config, attribute, value), EGL_FALSE) \
  X(FORWARD, EGLSurface, eglCreateWindowSurface, (EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win, const EGLint* attrib_list), (dpy, config, win, attrib_list), EGL_NO_SURFACE) \
  X(FORWARD, EGLSurface, eglCreatePbufferSurface, (EGLDisplay dpy, EGLConfig config, const EGLint* attrib_list), (dpy, config, attrib_list), EGL_NO_SURFACE) \
  X(FORWARD, EGLSurface, eglCreatePixmapSurface, (EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap, const EGLint* attrib_list), (dpy, config, pixmap, attrib_list), EGL_NO_SURFACE) \
  X(FORWARD, EGLBoolean, eglDestroySurface, (EGLDisplay dpy, EGLSurface surface), (dpy, surface), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglQuerySurface, (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value), (dpy, surface, attribute, value), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglBindAPI, (EGLenum api), (api), EGL_FALSE) \
  X(FORWARD, EGLenum, eglQueryAPI, (), (), 0) \
  X(FORWARD, EGLBoolean, eglWaitClient, (), (), EGL_FALSE) \
  X(RELEASE, EGLBoolean, eglReleaseThread, (), (), EGL_FALSE) \
  X(FORWARD, EGLSurface, eglCreatePbufferFromClientBuffer, (EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer, EGLConfig config, const EGLint* attrib_list), (dpy, buftype, buffer, config, attrib_list), EGL_NO_SURFACE) \
  X(FORWARD, EGLBoolean, eglSurfaceAttrib, (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value), (dpy, surface, attribute, value), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglBindTexImage, (EGLDisplay dpy, EGLSurface surface, EGLint buffer), (dpy, surface, buffer), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglReleaseTexImage, (EGLDisplay dpy, EGLSurface surface, EGLint buffer), (dpy, surface, buffer), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglSwapInterval, (EGLDisplay dpy, EGLint interval), (dpy, interval), EGL_FALSE) \
  X(FORWARD, EGLContext, eglCreateContext, (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint* attrib_list), (dpy, config, share_context, attrib_list), EGL_NO_CONTEXT) \
  X(FORWARD, EGLBoolean, eglDestroyContext, (EGLDisplay dpy, EGLContext ctx), (dpy, ctx), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx), (dpy, draw, read, ctx), EGL_FALSE) \
  X(FORWARD, EGLContext, eglGetCurrentContext, (), (), EGL_NO_CONTEXT) \
  X(FORWARD, EGLSurface, eglGetCurrentSurface, (EGLint readdraw), (readdraw), EGL_NO_SURFACE) \
  X(FORWARD, EGLDisplay, eglGetCurrentDisplay, (), (), EGL_NO_DISPLAY) \
  X(FORWARD, EGLBoolean, eglQueryContext, (EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint* value), (dpy, ctx, attribute, value), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglWaitGL, (), (), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglWaitNative, (EGLint engine), (engine), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglSwapBuffers, (EGLDisplay dpy, EGLSurface surface), (dpy, surface), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglCopyBuffers, (EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target), (dpy, surface, target), EGL_FALSE) \
  X(FORWARD, __eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char* procname), (procname), nullptr) \
  X(FORWARD, int32_t, InitClientCallback, (void* client), (client), 0) \
  X(FORWARD, int32_t, EglSubDriverHelperAllocateMemory, (uint32_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4), (a0, a1, a2, a3, a4), EGL_SUCCESS) \
  X(FORWARD, void, EglSubDriverHelperFreeMemory, (intptr_t a0), (a0), ) \
  X(FORWARD, int32_t, EglSubDriverHelperMapMemory, (uint32_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6), (a0, a1, a2, a3, a4, a5, a6), EGL_SUCCESS) \
  X(FORWARD, int32_t, EglSubDriverHelperUnmapMemory, (intptr_t a0), (a0), EGL_SUCCESS) \
  X(FORWARD, int32_t, EglSubDriverHelperReadMemory, (intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3), (a0, a1, a2, a3), EGL_SUCCESS) \
  X(FORWARD, int32_t, EglSubDriverHelperRpcBlit, (uint32_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4), (a0, a1, a2, a3, a4), EGL_SUCCESS) \
  X(FORWARD, int32_t, EglSubDriverHelperAddFenceEvent, (uint32_t a0, intptr_t a1), (a0, a1), 0) \
  X(FORWARD, int32_t, EglSubDriverHelperGetValue, (uint32_t a0, intptr_t a1), (a0, a1), EGL_SUCCESS) \
  X(FORWARD, int32_t, EglSubDriverHelperIsValidNativeInfo, (intptr_t a0), (a0), EGL_SUCCESS) \
  X(FORWARD, int32_t, EglSubDriverHelperWaitOnTimestamp, (uint32_t a0, intptr_t a1), (a0, a1), EGL_SUCCESS) \
  X(FORWARD, intptr_t, EglSubDriverHelperFlush, (), (), 0) \
  X(FORWARD, int32_t, EglSubDriverHelperIsValidContext, (intptr_t a0), (a0), 0) \
  X(FORWARD, int32_t, EglSubDriverHelperCreateNativeFence, (intptr_t a0, intptr_t a1), (a0, a1), 0) \
  X(FORWARD, void, EglSubDriverHelperDestroyNativeFence, (intptr_t a0), (a0), ) \
  X(FORWARD, int32_t, EglSubDriverHelperWaitOnNativeFence, (intptr_t a0, intptr_t a1), (a0, a1), 0) \
  X(FORWARD, int32_t, EglSubDriverHelperInsertServerFence, (intptr_t a0), (a0), 0) \
  X(FORWARD, void, EglSubDriverHelperDupNativeFence, (intptr_t a0, intptr_t a1), (a0, a1), ) \
  X(FORWARD, void, EglSubDriverHelperGetOptimalTavFormat, (uint32_t a0, intptr_t a1, intptr_t a2), (a0, a1, a2), ) \
  X(FORWARD, EGLImageKHR, eglCreateImageKHR, (EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer, const EGLint* attrib_list), (dpy, ctx, target, buffer, attrib_list), EGL_NO_IMAGE_KHR) \
  X(FORWARD, EGLBoolean, eglDestroyImageKHR, (EGLDisplay dpy, EGLImageKHR image), (dpy, image), EGL_FALSE) \
  X(FORWARD, int32_t, eglQueryImageTAVR, (intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3), (a0, a1, a2, a3), 0) \
  X(FORWARD, int32_t, eglQueryImage64TAVR, (intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3), (a0, a1, a2, a3), 0) \
  X(FORWARD, int32_t, eglLockImageTAVR, (intptr_t a0, intptr_t a1, intptr_t a2), (a0, a1, a2), 0) \
  X(FORWARD, int32_t, eglUnlockImageTAVR, (intptr_t a0, intptr_t a1), (a0, a1), 0) \
  X(FORWARD, int32_t, eglImageAcquireInternal, (intptr_t a0, intptr_t a1, intptr_t a2), (a0, a1, a2), EGL_BAD_PARAMETER) \
  X(FORWARD, void, eglImageReleaseInternal, (intptr_t a0, intptr_t a1), (a0, a1), ) \
  X(FORWARD, void, eglSetBlobCacheFuncsANDROID, (EGLDisplay dpy, EGLSetBlobFuncANDROID set, EGLGetBlobFuncANDROID get), (dpy, set, get), ) \
  X(FORWARD, EGLSyncKHR, eglCreateSyncKHR, (EGLDisplay dpy, EGLenum type, const EGLint* attrib_list), (dpy, type, attrib_list), EGL_NO_SYNC_KHR) \
  X(FORWARD, EGLSyncKHR, eglCreateSync64KHR, (EGLDisplay dpy, EGLenum type, const EGLAttribKHR* attrib_list), (dpy, type, attrib_list), EGL_NO_SYNC_KHR) \
  X(FORWARD, EGLBoolean, eglDestroySyncKHR, (EGLDisplay dpy, EGLSyncKHR sync), (dpy, sync), EGL_FALSE) \
  X(FORWARD, EGLint, eglClientWaitSyncKHR, (EGLDisplay dpy, EGLSyncKHR sync, EGLint flags, EGLTimeKHR timeout), (dpy, sync, flags, timeout), EGL_TIMEOUT_EXPIRED_KHR) \
  X(FORWARD, EGLint, eglWaitSyncKHR, (EGLDisplay dpy, EGLSyncKHR sync, EGLint flags), (dpy, sync, flags), 0) \
  X(FORWARD, EGLBoolean, eglSignalSyncKHR, (EGLDisplay dpy, EGLSyncKHR sync, EGLenum mode), (dpy, sync, mode), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglGetSyncAttribKHR, (EGLDisplay dpy, EGLSyncKHR sync, EGLint attribute, EGLint* value), (dpy, sync, attribute, value), EGL_FALSE) \
  X(FORWARD, EGLint, eglDupNativeFenceFDANDROID, (EGLDisplay dpy, EGLSyncKHR sync), (dpy, sync), EGL_NO_NATIVE_FENCE_FD_ANDROID) \
  X(FORWARD, int32_t, eglGetSyncObjFromEglSyncTAVR, (intptr_t a0, intptr_t a1, intptr_t a2), (a0, a1, a2), 0) \
  X(FORWARD, EGLBoolean, eglLockSurfaceKHR, (EGLDisplay dpy, EGLSurface surface, const EGLint* attrib_list), (dpy, surface, attrib_list), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglUnlockSurfaceKHR, (EGLDisplay dpy, EGLSurface surface), (dpy, surface), EGL_FALSE) \
  X(FORWARD, EGLBoolean, eglQuerySurface64KHR, (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLAttribKHR* value), (dpy, surface, attribute, value), EGL_FALSE) \
  X(FORWARD, int32_t, eglGpuPerfHintTAVR, (intptr_t a0, intptr_t a1, intptr_t a2), (a0, a1, a2), 0) \
  X(FORWARD, EGLBoolean, eglSetDamageRegionKHR, (EGLDisplay dpy, EGLSurface surface, EGLint* rects, EGLint n_rects), (dpy, surface, rects, n_rects), EGL_FALSE)
// clang-format on

// Slot numbers: LumEglSlot_<export name>.
enum LumEglSlot : uint32_t {
#define LUM_EGL_ENTRY_SLOT_ENUM(kind, result, name, params, args, fallback) LumEglSlot_##name,
  LUM_EGL_ENTRY_LIST(LUM_EGL_ENTRY_SLOT_ENUM)
#undef LUM_EGL_ENTRY_SLOT_ENUM
  LumEglSlotCount
};
static_assert(LumEglSlotCount == 76, "the interface table has 76 slots");
// Anchors of the binary interface with the driver library.
static_assert(LumEglSlot_eglGetError == 0 && LumEglSlot_eglReleaseThread == 16 &&
                  LumEglSlot_eglSwapBuffers == 31 && LumEglSlot_InitClientCallback == 34 &&
                  LumEglSlot_EglSubDriverHelperAllocateMemory == 35 &&
                  LumEglSlot_EglSubDriverHelperGetOptimalTavFormat == 52 && LumEglSlot_eglCreateImageKHR == 53 &&
                  LumEglSlot_eglSetBlobCacheFuncsANDROID == 61 && LumEglSlot_eglSetDamageRegionKHR == 75,
              "slot order");

// The interface table, filled by the driver library's "InitLum". Slot i sits
// at byte 8 + 8 x i and holds the driver's function for row i of the list, or
// null. The loader stores the table's size (616) in `size` before it calls
// "InitLum"; 0 means no driver is loaded.
struct LumEglInterface {
  uint32_t size;
  uint32_t zero;  // always 0
#define LUM_EGL_ENTRY_SLOT_FIELD(kind, result, name, params, args, fallback) result(*name) params;
  LUM_EGL_ENTRY_LIST(LUM_EGL_ENTRY_SLOT_FIELD)
#undef LUM_EGL_ENTRY_SLOT_FIELD
};

static_assert(sizeof(void*) == 8, "the interface table is 64-bit only");
static_assert(__builtin_offsetof(LumEglInterface, size) == 0 && __builtin_offsetof(LumEglInterface, zero) == 4,
              "size word, then four zero bytes");
#define LUM_EGL_ENTRY_SLOT_OFFSET(kind, result, name, params, args, fallback)                      \
  static_assert(__builtin_offsetof(LumEglInterface, name) == 8 + 8 * LumEglSlot_##name, \
                "slot " #name " sits at 8 + 8 x its number");
LUM_EGL_ENTRY_LIST(LUM_EGL_ENTRY_SLOT_OFFSET)
#undef LUM_EGL_ENTRY_SLOT_OFFSET
static_assert(sizeof(LumEglInterface) == 616, "the interface table is 616 bytes");

// The driver library's entry symbols: "InitLum" fills the slots and returns 1
// on success (any other value is failure); the optional "InitLumProfile" may
// replace slots and its result is ignored. Both get the table's address.
typedef int32_t (*LumInitLumFunc)(LumEglInterface* table);
typedef int32_t (*LumInitLumProfileFunc)(LumEglInterface* table);

// What the driver library defines, declared here so that the compiler holds
// its definitions to the names, the C linkage and the default visibility the
// loader needs (the library looks both up by these C names). A definition
// after this declaration keeps both even without `extern "C"` and in a
// build with -fvisibility=hidden. One with other parameter types is a C++
// overload that the loader never finds: lum-driver-check names it.
//
// "InitLum" is called once per load with the table, whose size word already
// holds 616 and whose slots are null. It fills the slots it serves (a null
// slot makes its export return the fallback) and returns 1; anything else
// is failure, but the table stays as "InitLum" left it: the EGL call that
// loaded the driver returns its fallback, and every later call (the first
// of them runs "InitLumProfile") reaches the slots that were filled. So fill
// slots only on success, or set them back to null before failing. The
// loader holds the entry lock meanwhile: an EGL call the driver makes from
// inside gets the table as it stands.
// "InitLumProfile" (optional) is called at the first EGL call of each
// process (also in a forked child) while the driver is loaded; it may replace
// slots; its result is ignored.
extern "C" {
__attribute__((visibility("default"))) int32_t InitLum(LumEglInterface* table);
__attribute__((visibility("default"))) int32_t InitLumProfile(LumEglInterface* table);
}
static_assert(std::is_same<decltype(&InitLum), LumInitLumFunc>::value &&
                  std::is_same<decltype(&InitLumProfile), LumInitLumProfileFunc>::value,
              "the entry declarations match the loader's function types");

// The kernel thread IDs of the threads that obtained the table and have not
// released it, each at most once, in order of registration. Guarded by
// EglEntry::s_eglLumIfMutex.
class LUM_EXPORT EglEntryThreadList : public LumLinkedList {
 public:
  EglEntryThreadList();
  ~EglEntryThreadList() override;  // deletes every entry, then the list's own teardown

  // The deleting destructor releases the object with LumFree.
  static void operator delete(void* block) { LumFree(block, LumFreeFlagsObject); }
};
static_assert(sizeof(EglEntryThreadList) == sizeof(LumLinkedList), "EglEntryThreadList adds no fields");

// The loader. Every forwarding export calls getEglLumIfFuncs first; a thread
// that leaves calls releaseEglLumIfThread (eglReleaseThread does).
//
// Table states: Unloaded (size 0, slots null: every call tries to load),
// Loaded (size 616, slots as "InitLum" filled them) and Failed ("InitLum"
// returned other than 1: the loading call gets null, later calls get the
// table as it was left). When the last registered thread releases, the
// driver library is unmapped and the table goes back to Unloaded.
// "InitLum" runs once per load; "InitLumProfile" once per process (and again
// in a forked child), at the first call that sees a new process ID while the
// driver is loaded.
class LUM_EXPORT EglEntry {
 public:
  EglEntry() = delete;

  // Loads the driver when the table is Unloaded, runs the profile check,
  // registers the calling thread and returns &s_eglLumIf; null only when
  // "InitLum" has just failed (the thread is then not registered). Takes
  // s_eglLumIfMutex, except on a thread that is registered in this process
  // and already holds a loaded table. A call nested in the loader's own call
  // into the driver (from its constructors, "InitLum", "InitLumProfile" or
  // destructors, on that thread), or made after the exit handlers tore the
  // thread list down, changes nothing and gets the table as it stands.
  static LumEglInterface* getEglLumIfFuncs();
  // Removes the calling thread's registration; when none is left, unmaps the
  // driver library and clears the whole table. Does nothing in the two
  // cases above.
  static void releaseEglLumIfThread();

  static LumEglInterface s_eglLumIf;      // guarded by s_eglLumIfMutex; slots read without it
  static void* s_hModule;                 // guarded by s_eglLumIfMutex; kept after unmapping
  static EglEntryThreadList s_threadList; // guarded by s_eglLumIfMutex
  static int32_t s_processId;             // guarded by s_eglLumIfMutex; ID at the last profile check
  static LumMutex s_eglLumIfMutex;        // level 1, gated mode off
};

// Exported for the driver library's use; does nothing.
LUM_EXPORT void ValidateEglTypes();

// The forwarding exports, with C linkage. Each calls its slot with its
// arguments unchanged, or returns the list's fallback.
extern "C" {
#define LUM_EGL_ENTRY_DECLARE(kind, result, name, params, args, fallback) LUM_EXPORT result name params;
LUM_EGL_ENTRY_LIST(LUM_EGL_ENTRY_DECLARE)
#undef LUM_EGL_ENTRY_DECLARE
}
