// LumEvent: a counting event. Every Signal adds one pending signal and wakes
// one waiter; every completed wait takes one; Reset drops them all. A signal
// given while nobody waits lets the next wait through at once.
//
// A waiter calls MutexLock, then Wait or WaitWithTimeout, then MutexUnlock,
// holding the mutex exactly once while it waits. Signal and Reset take the
// (recursive) mutex themselves. Init, Create and Destroy must not overlap any
// other use, and nobody may wait at Destroy.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "lum_export.h"
#include "lum_memory.h"
#include "lum_semaphore.h"  // LumWait* results
#include "lum_thread_safety.h"

enum : uint8_t {
  LumEventFlagCondReady = 1u,
  LumEventFlagMutexReady = 2u,
};

// For Clang's thread-safety analysis the event is the lock that MutexLock
// takes (osMutex, recursive and never gated) and that guards signalCount.
class LUM_EXPORT LUM_CAPABILITY("mutex") LumEvent {
 public:
  LumEvent();   // nothing initialised
  ~LumEvent();  // destroys what eventFlags marks

  int Init(char const* name);  // 0 on success, 1 on failure
  static LumEvent* Create(char const* name);
  void Destroy();  // null object: nothing
  LUM_HEAP_OBJECTS_FROM("LumEvent::Create", "Destroy")

  // The platform's result. (The analysis cannot see that osMutex is the
  // event's lock, so it does not look inside these two.)
  int MutexLock() LUM_ACQUIRE() LUM_NO_THREAD_SAFETY_ANALYSIS;
  int MutexUnlock() LUM_RELEASE() LUM_NO_THREAD_SAFETY_ANALYSIS;
  int Wait() LUM_REQUIRES(this);                            // with osMutex held: 0, or 1 on OS error
  int WaitWithTimeout(unsigned int ms) LUM_REQUIRES(this);  // with osMutex held: 0, 4 timed out, 1
  void Signal();
  void Reset();

  const char* eventName;  // the caller's pointer, never read
  uint32_t signalCount LUM_GUARDED_BY(this);  // guarded by osMutex
  pthread_cond_t osCond;
  pthread_mutex_t osMutex;
  uint8_t eventFlags;  // LumEventFlag*
};

static_assert(__builtin_offsetof(LumEvent, eventName) == 0 && __builtin_offsetof(LumEvent, signalCount) == 8 &&
                  __builtin_offsetof(LumEvent, osCond) == 16 &&
                  __builtin_offsetof(LumEvent, osMutex) == 16 + sizeof(pthread_cond_t) &&
                  __builtin_offsetof(LumEvent, eventFlags) == 16 + sizeof(pthread_cond_t) + sizeof(pthread_mutex_t),
              "LumEvent layout");
