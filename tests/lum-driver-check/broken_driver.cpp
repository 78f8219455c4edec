// One driver source, built once per mistake that lum-driver-check must name.
//   (none)               a good driver: "InitLum" fills three slots, uses the
//                        runtime, and "InitLumProfile" exists
//   BROKEN_NO_INIT       no "InitLum" at all
//   BROKEN_MANGLED       "InitLum(void*)": a C++ overload, exported mangled
//   BROKEN_HIDDEN        "InitLum" defined with hidden visibility
//   BROKEN_RESULT=r      "InitLum" returns r
//   BROKEN_EMPTY         "InitLum" returns 1 and fills nothing
//   BROKEN_CRASH         "InitLum" writes through a null pointer
//   BROKEN_EXIT          "InitLum" calls exit(3)
//   BROKEN_HANG          "InitLum" never returns
//   BROKEN_RTTI          a class deriving from LumLinkedList, built with RTTI
//   BROKEN_UNRESOLVED    calls a runtime function the library does not export
//   BROKEN_UNRESOLVED_MANY  calls five such functions and two weak ones
//   BROKEN_CORE          "InitLum" also fills every slot a client calls first,
//                        and uses a LumLinkedList both whole and as a base
//                        (both constructor and destructor variants imported)
//   BROKEN_PROFILE_CHANGES  "InitLumProfile" fills eglGetDisplay, replaces
//                        eglSwapBuffers and clears eglGetError and
//                        eglQueryString
//   BROKEN_PROGRAM       a main of its own (built as a position-independent
//                        executable)
//   (BROKEN_UNLINKED: the good source, linked without the library)
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#if defined(BROKEN_HIDDEN)
// Without the header's declaration, which would give it default visibility.
extern "C" __attribute__((visibility("hidden"))) int32_t InitLum(void* table) { return table != nullptr; }
extern "C" __attribute__((visibility("default"))) int32_t BrokenDriverMarker() { return 1; }
#else

#include "lum_egl_entry.h"
#include "lum_memory.h"

namespace {

EGLint GetError() { return EGL_SUCCESS; }
const char* QueryString(EGLDisplay, EGLint) { return "broken driver"; }
EGLBoolean SwapBuffers(EGLDisplay, EGLSurface) { return EGL_TRUE; }

#if defined(BROKEN_CORE) || defined(BROKEN_PROFILE_CHANGES)
// One stub per row of the list, answering the row's fallback.
#define BROKEN_STUB(kind, result, name, params, args, fallback) \
  result Stub_##name params { return fallback; }
LUM_EGL_ENTRY_LIST(BROKEN_STUB)
#undef BROKEN_STUB
#endif

#if defined(BROKEN_CORE)
class NumberList : public LumLinkedList {
 public:
  ~NumberList() override = default;
};
#endif

#if defined(BROKEN_RTTI)
class SortedList : public LumLinkedList {
 public:
  ~SortedList() override { LumFree(LumCalloc(8, LumAllocZeroFill, LumMemTypeDefault), 0); }
};
#endif

}  // namespace

#if defined(BROKEN_UNRESOLVED)
LUM_EXPORT void LumNoSuchFunction(int);
#endif
#if defined(BROKEN_UNRESOLVED_MANY)
// Strong and weak names the linker spreads through the symbol table.
LUM_EXPORT void LumNoSuchAlpha(int);
LUM_EXPORT void LumNoSuchBravo(int);
LUM_EXPORT void LumNoSuchKilo(int);
LUM_EXPORT void LumNoSuchUniform(int);
LUM_EXPORT void LumNoSuchZulu(int);
__attribute__((weak)) void LumNoSuchWeakOne(int);
__attribute__((weak)) void LumNoSuchWeakTwo(int);
#endif

#if defined(BROKEN_MANGLED)
int32_t InitLum(void* table) { return table != nullptr; }
#elif !defined(BROKEN_NO_INIT)
#if defined(BROKEN_CRASH)
// A crash under UndefinedBehaviorSanitizer too, whose null check would end
// the process itself.
__attribute__((no_sanitize("null")))
#endif
int32_t InitLum(LumEglInterface* table) {
#if defined(BROKEN_CRASH)
  *static_cast<volatile int*>(nullptr) = 1;
#endif
#if defined(BROKEN_EXIT)
  exit(3);
#endif
#if defined(BROKEN_HANG)
  for (;;) pause();
#endif
#if defined(BROKEN_RTTI)
  SortedList list;
  list.InsertEntryAfterNode(nullptr, table);
#endif
#if defined(BROKEN_UNRESOLVED)
  LumNoSuchFunction(1);
#endif
#if defined(BROKEN_UNRESOLVED_MANY)
  LumNoSuchAlpha(1);
  LumNoSuchBravo(2);
  LumNoSuchKilo(3);
  LumNoSuchUniform(4);
  LumNoSuchZulu(5);
  if (LumNoSuchWeakOne) LumNoSuchWeakOne(6);
  if (LumNoSuchWeakTwo) LumNoSuchWeakTwo(7);
#endif
  LumFree(LumCalloc(64, LumAllocZeroFill, LumMemTypeDefault), 0);
#if !defined(BROKEN_EMPTY)
  table->eglGetError = GetError;
  table->eglQueryString = QueryString;
  table->eglSwapBuffers = SwapBuffers;
#endif
#if defined(BROKEN_CORE)
  {
    LumLinkedList whole;
    NumberList derived;
    whole.InsertEntryAfterNode(nullptr, table);
    derived.InsertEntryAfterNode(nullptr, table);
  }
  // The slots a client calls first, as the README lists them.
  table->eglGetDisplay = Stub_eglGetDisplay;
  table->eglInitialize = Stub_eglInitialize;
  table->eglTerminate = Stub_eglTerminate;
  table->eglChooseConfig = Stub_eglChooseConfig;
  table->eglBindAPI = Stub_eglBindAPI;
  table->eglCreateWindowSurface = Stub_eglCreateWindowSurface;
  table->eglCreatePbufferSurface = Stub_eglCreatePbufferSurface;
  table->eglCreateContext = Stub_eglCreateContext;
  table->eglMakeCurrent = Stub_eglMakeCurrent;
  table->eglGetProcAddress = Stub_eglGetProcAddress;
#endif
#if defined(BROKEN_RESULT)
  return BROKEN_RESULT;
#else
  return 1;
#endif
}

int32_t InitLumProfile(LumEglInterface* table) {
#if defined(BROKEN_PROFILE_CHANGES)
  table->eglGetDisplay = Stub_eglGetDisplay;
  table->eglSwapBuffers = Stub_eglSwapBuffers;
  table->eglGetError = nullptr;
  table->eglQueryString = nullptr;
#endif
  return table != nullptr;
}
#endif

#if defined(BROKEN_PROGRAM)
int main() { return 0; }
#endif

#endif
