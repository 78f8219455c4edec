// LumSemaphore: a process-private counting semaphore that starts at 0.
//
// Any number of threads may Wait, WaitWithTimeout and Unlock at once. Init,
// Create and Destroy must not overlap other use, and nobody may wait at
// Destroy. An object whose semaphore was never made ignores Wait and Unlock.
#pragma once

#include <semaphore.h>

#include <cstdint>

#include "lum_export.h"
#include "lum_memory.h"

enum : uint8_t { LumSemaphoreFlagReady = 1u };

// Results of timed waits, shared with LumEvent.
enum : int {
  LumWaitOk = 0,
  LumWaitFailed = 1,
  LumWaitTimedOut = 4,
};

class LUM_EXPORT LumSemaphore {
 public:
  LumSemaphore();   // does nothing
  ~LumSemaphore();  // does nothing

  int Init();  // 0 on success, 1 on failure
  static LumSemaphore* Create();
  void Destroy();
  LUM_HEAP_OBJECTS_FROM("LumSemaphore::Create", "Destroy")

  // Takes one count, waiting once; an interrupted wait returns without it.
  void Wait();
  // 0 when a count was taken, 4 when `ms` passed (real-time clock), 1 else.
  int WaitWithTimeout(unsigned int ms);
  void Unlock();

  sem_t osSemaphore;
  uint8_t semFlags;  // LumSemaphoreFlagReady
};

static_assert(__builtin_offsetof(LumSemaphore, osSemaphore) == 0 &&
                  __builtin_offsetof(LumSemaphore, semFlags) == sizeof(sem_t),
              "LumSemaphore layout");
