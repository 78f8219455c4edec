// LumMutex: recursive OS mutex with a lock-depth counter and a gated mode.
#include "lum_mutex.h"

#include <pthread.h>

#include <new>

#include "lum_memory.h"
#include "runtime/debug_check.h"
#include "runtime/recursive_mutex.h"

LumMutex::LumMutex() {}

LumMutex::LumMutex(LumMutexLevel mutexLevel, int mode) { (void)Init(mutexLevel, mode); }

LumMutex::~LumMutex() {}

int LumMutex::Init(LumMutexLevel mutexLevel, int mode) {
  level = mutexLevel;
  lockDepth = 0;
  mutexFlags = static_cast<uint8_t>((mutexFlags & ~LumMutexFlagGated) | (mode & LumMutexFlagGated));
  __atomic_store_n(&contentionCount, 0u, __ATOMIC_RELAXED);

  if (!lum_runtime::InitRecursiveMutex(&osMutex)) return 1;
  mutexFlags |= LumMutexFlagOsMutexReady;
  return 0;
}

LumMutex* LumMutex::Create(LumMutexLevel mutexLevel, int mode) {
  void* memory = LumCalloc(sizeof(LumMutex), LumAllocFlagsLockObject, LumMemTypeDefault);
  if (memory == nullptr) return nullptr;
  LumMutex* mutex = new (memory) LumMutex();
  if (mutex->Init(mutexLevel, mode) == 0) return mutex;
  mutex->~LumMutex();
  LumFree(memory, LumFreeFlagsObject);
  return nullptr;
}

void LumMutex::Destroy() {
  if (mutexFlags & LumMutexFlagOsMutexReady) pthread_mutex_destroy(&osMutex);
  this->~LumMutex();
  LumFree(this, LumFreeFlagsObject);
}

void LumMutex::Lock() { LockBody(); }

// The OS refusing the unlock (EPERM: the calling thread does not hold the
// mutex) stops a debug build instead of leaving the holder with a depth of 0
// and the mutex taken for ever.
void LumMutex::Unlock() {
  const int result = UnlockBody();
  LUM_DEBUG_CHECK(result == 0, "LumMutex unlocked by a thread that does not hold it");
}

void LumMutex::IncContentionCount() { __atomic_fetch_add(&contentionCount, 1u, __ATOMIC_ACQ_REL); }

void LumMutex::DecContentionCount() { __atomic_fetch_sub(&contentionCount, 1u, __ATOMIC_ACQ_REL); }
