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

enum LumMutexLevel : uint32_t {
  LumMutexLevelNone = 0,
  LumMutexLevelEntry = 1,  // the EGL entry lock
};

enum : uint8_t {
  LumMutexFlagGated = 1u,
  LumMutexFlagOsMutexReady = 2u,
};

class LUM_EXPORT LumMutex {
 public:
  LumMutex();                          // does nothing
  LumMutex(LumMutexLevel level, int mode);  // Init, result dropped
  ~LumMutex();                         // does nothing

  // mode bit 0: gated. 0 on success, 1 when the OS mutex could not be made.
  int Init(LumMutexLevel level, int mode);
  static LumMutex* Create(LumMutexLevel level, int mode);
  void Destroy();

  void Lock();
  void Unlock();
  void IncContentionCount();
  void DecContentionCount();

  LumMutexLevel level;
  uint32_t lockDepth;        // guarded by osMutex
  uint32_t contentionCount;  // atomic read-modify-write only
  uint8_t mutexFlags;        // LumMutexFlag*
  pthread_mutex_t osMutex;
};

static_assert(__builtin_offsetof(LumMutex, level) == 0 && __builtin_offsetof(LumMutex, lockDepth) == 4 &&
                  __builtin_offsetof(LumMutex, contentionCount) == 8 &&
                  __builtin_offsetof(LumMutex, mutexFlags) == 12 && __builtin_offsetof(LumMutex, osMutex) == 16 &&
                  sizeof(LumMutex) == 16 + sizeof(pthread_mutex_t),
              "LumMutex layout");
