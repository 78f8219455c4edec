// What the forwarding exports use of the loader, inside the library only.
#pragma once

#include <cstdint>

#include "lum_egl_entry.h"
#include "platform/bionic.h"

namespace lum_entry {

// The thread's mark: the process in which this thread is registered and
// obtained a loaded table through the locked path; 0 when it has not (or
// released since). Written and read only by the thread itself. Default TLS
// model, since the library may be loaded with dlopen; `__thread` (no dynamic
// initialisation) lets other files reach it without a wrapper call.
extern __thread int32_t t_fastPathProcessId;

// Whether this thread may take the table without the lock (see the soundness
// argument in egl_entry.cpp). The cached process ID is the one that
// LumOsUtils::GetProcessID returns, read here without the PLT.
inline bool FastPathOpen() {
  // The ID first: the TLS descriptor call keeps every register but the
  // result's, so nothing needs saving around it.
  const int32_t current = lum_platform::Getpid();
  // No process has ID 0, so an unmarked thread (0) never matches.
  return __builtin_expect(t_fastPathProcessId == current, 1);
}

// What a call gets when the table is Unloaded (no driver could be loaded, so
// every slot is null).
enum class WhenUnloaded : uint8_t {
  kTable,  // the table, as EglEntry::getEglLumIfFuncs promises
  // null: an export then takes its fallback without reading a slot that a
  // load on another thread may be writing at that moment
  kNull,
};

// The locked half of Acquire.
LumEglInterface* AcquireLocked(WhenUnloaded whenUnloaded);

// The one way to the table, for EglEntry::getEglLumIfFuncs (kTable) and the
// exports (kNull): the fast path, or else the locked path (load, profile
// step, registration). Null also when "InitLum" has just failed.
inline LumEglInterface* Acquire(WhenUnloaded whenUnloaded) {
  if (FastPathOpen()) return &EglEntry::s_eglLumIf;
  return AcquireLocked(whenUnloaded);
}

}  // namespace lum_entry
