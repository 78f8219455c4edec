// LumMutex: recursive OS mutex with a lock-depth counter and a gated mode.
#include "lum_mutex.h"

#include <pthread.h>

#include <new>

#include "lum_memory.h"
#include "platform/fault.h"

using lum_platform::Fault;
using lum_platform::ShouldFail;

namespace {

constexpr uint32_t kCreateAllocFlags = 11;
constexpr uint32_t kReleaseFlags = 18;

// Below this many counted users a gated Lock takes nothing.
constexpr uint32_t kGateThreshold = 2;

}  // namespace

LumMutex::LumMutex() {}

LumMutex::LumMutex(LumMutexLevel mutexLevel, int mode) { (void)Init(mutexLevel, mode); }

LumMutex::~LumMutex() {}

int LumMutex::Init(LumMutexLevel mutexLevel, int mode) {
  level = mutexLevel;
  lockDepth = 0;
  mutexFlags = static_cast<uint8_t>((mutexFlags & ~LumMutexFlagGated) | (mode & LumMutexFlagGated));
  __atomic_store_n(&contentionCount, 0u, __ATOMIC_RELAXED);

  pthread_mutexattr_t attr;
  if (ShouldFail(Fault::kMutexAttrInit) || pthread_mutexattr_init(&attr) != 0) return 1;
  if (ShouldFail(Fault::kMutexAttrSetType) || pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
    pthread_mutexattr_destroy(&attr);
    return 1;
  }
  if (ShouldFail(Fault::kMutexInit) || pthread_mutex_init(&osMutex, &attr) != 0) {
    pthread_mutexattr_destroy(&attr);
    return 1;
  }
  mutexFlags |= LumMutexFlagOsMutexReady;
  pthread_mutexattr_destroy(&attr);
  return 0;
}

LumMutex* LumMutex::Create(LumMutexLevel mutexLevel, int mode) {
  void* memory = LumCalloc(sizeof(LumMutex), kCreateAllocFlags, LumMemTypeDefault);
  if (memory == nullptr) return nullptr;
  LumMutex* mutex = new (memory) LumMutex();
  if (mutex->Init(mutexLevel, mode) == 0) return mutex;
  mutex->~LumMutex();
  LumFree(memory, kReleaseFlags);
  return nullptr;
}

void LumMutex::Destroy() {
  if (mutexFlags & LumMutexFlagOsMutexReady) pthread_mutex_destroy(&osMutex);
  this->~LumMutex();
  LumFree(this, kReleaseFlags);
}

namespace {

// Out of line so that the gated fast path of Lock saves no registers.
__attribute__((noinline)) void TakeOsMutex(pthread_mutex_t* osMutex, uint32_t* lockDepth) {
  pthread_mutex_lock(osMutex);
  ++*lockDepth;
}

}  // namespace

void LumMutex::Lock() {
  // The gate is only as safe as the users' counting: below the threshold a
  // single thread owns the object, so nothing needs taking.
  if ((mutexFlags & LumMutexFlagGated) && __atomic_load_n(&contentionCount, __ATOMIC_RELAXED) < kGateThreshold) {
    return;
  }
  TakeOsMutex(&osMutex, &lockDepth);
}

void LumMutex::Unlock() {
  // By depth alone: the Unlock of a skipped gated Lock finds 0 and does
  // nothing, whatever the count did in between.
  if (lockDepth == 0) return;
  --lockDepth;
  pthread_mutex_unlock(&osMutex);
}

void LumMutex::IncContentionCount() { __atomic_fetch_add(&contentionCount, 1u, __ATOMIC_ACQ_REL); }

void LumMutex::DecContentionCount() { __atomic_fetch_sub(&contentionCount, 1u, __ATOMIC_ACQ_REL); }
