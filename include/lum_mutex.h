// LumMutex: a recursive OS mutex with a level tag, a lock-depth counter and
// an optional gated mode.
//
// In gated mode Lock takes nothing while fewer than two users are counted
// (IncContentionCount / DecContentionCount); the users promise that at most
// one thread works with the object until the count reaches 2. Unlock goes by
// `lockDepth` alone, so a pair stays balanced when the count moves between
// Lock and Unlock. `lockDepth` is one counter for the object: only the thread
// whose Lock took the mutex may Unlock it.
//
// Objects from Create end with Destroy. Objects in static storage or inside
// another record use the two-argument constructor or Init and are never
// destroyed; their storage must start zero-filled.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "lum_export.h"
#include "lum_memory.h"
#include "lum_thread_safety.h"

enum LumMutexLevel : uint32_t {
  LumMutexLevelNone = 0,
  LumMutexLevelEntry = 1,  // the EGL entry lock
};

enum : uint8_t {
  LumMutexFlagGated = 1u,
  LumMutexFlagOsMutexReady = 2u,
};

// For Clang's thread-safety analysis a LumMutex is a lock that Lock takes
// and Unlock releases. A gated one may take nothing: guard no field with it.
class LUM_EXPORT LUM_CAPABILITY("mutex") LumMutex {
 public:
  LumMutex();                          // does nothing
  LumMutex(LumMutexLevel level, int mode);  // Init, result dropped
  ~LumMutex();                         // does nothing

  // mode bit 0: gated. 0 on success, 1 when the OS mutex could not be made.
  int Init(LumMutexLevel level, int mode);
  static LumMutex* Create(LumMutexLevel level, int mode);
  void Destroy();
  LUM_HEAP_OBJECTS_FROM("LumMutex::Create", "Destroy")

  // Inline for code compiled against this header (LUM_INLINE_EXPORT), so
  // that a gated Lock below the threshold costs two field tests and no call.
  LUM_INLINE_EXPORT void Lock() LUM_ACQUIRE() LUM_NO_THREAD_SAFETY_ANALYSIS;
  // Only the thread whose Lock took the mutex may call Unlock. From another
  // thread it takes `lockDepth` down while the OS refuses the unlock, and the
  // holder's own Unlock then finds 0 and returns: the mutex stays held for
  // ever. Gated mode invites this: once the count falls below 2, a second
  // thread's Lock is skipped and its Unlock finds the holder's depth. Debug
  // builds of the library abort there instead (in its exported Unlock, not
  // in the copies inlined from this header).
  LUM_INLINE_EXPORT void Unlock() LUM_RELEASE() LUM_NO_THREAD_SAFETY_ANALYSIS;
  void IncContentionCount();
  void DecContentionCount();

  LumMutexLevel level;
  uint32_t lockDepth;        // guarded by osMutex
  uint32_t contentionCount;  // atomic read-modify-write only
  uint8_t mutexFlags;        // LumMutexFlag*
  pthread_mutex_t osMutex;

 private:
  // Shared by the library's exports and the inlined copies.
  __attribute__((always_inline)) void LockBody() {
    // Below the threshold one thread owns the object (the users' promise),
    // so nothing needs taking and lockDepth stays as it is. The skip is laid
    // out as the straight path: next to an OS lock a taken branch is free.
    if (__builtin_expect(
            (mutexFlags & LumMutexFlagGated) && __atomic_load_n(&contentionCount, __ATOMIC_RELAXED) < 2u, 1)) {
      return;
    }
    pthread_mutex_lock(&osMutex);
    ++lockDepth;
  }
  // The OS's answer to the unlock (0 when nothing was held to unlock), for
  // the library's debug check of a non-holder's Unlock.
  __attribute__((always_inline)) int UnlockBody() {
    // By depth alone: the Unlock of a skipped gated Lock finds 0 and does
    // nothing, whatever the count did in between.
    if (__builtin_expect(lockDepth == 0, 1)) return 0;
    --lockDepth;
    return pthread_mutex_unlock(&osMutex);
  }
};

static_assert(__builtin_offsetof(LumMutex, level) == 0 && __builtin_offsetof(LumMutex, lockDepth) == 4 &&
                  __builtin_offsetof(LumMutex, contentionCount) == 8 &&
                  __builtin_offsetof(LumMutex, mutexFlags) == 12 && __builtin_offsetof(LumMutex, osMutex) == 16 &&
                  sizeof(LumMutex) == 16 + sizeof(pthread_mutex_t),
              "LumMutex layout");

#if LUM_OFFERS_INLINE_BODIES
LUM_INLINE_EXPORT void LumMutex::Lock() { LockBody(); }
LUM_INLINE_EXPORT void LumMutex::Unlock() { (void)UnlockBody(); }
#endif
