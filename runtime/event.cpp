// LumEvent: counting event over a condition variable and a recursive mutex.
#include "lum_event.h"

#include <errno.h>
#include <pthread.h>

#include <new>

#include "lum_memory.h"
#include "platform/fault.h"
#include "runtime/deadline.h"
#include "runtime/recursive_mutex.h"
#include "runtime/null_this.h"

using lum_platform::Fault;
using lum_platform::ShouldFail;

namespace {


// Takes one pending signal, if there is one; the caller holds osMutex.
bool TakePending(uint32_t* signalCount) {
  if (*signalCount == 0) return false;
  --*signalCount;
  return true;
}

}  // namespace

// Only bits 0 and 1 of eventFlags mean anything, so clearing the byte clears
// them without reading storage that may not be initialised.
LumEvent::LumEvent() : eventName(nullptr), signalCount(0), eventFlags(0) {}

LumEvent::~LumEvent() {
  if (eventFlags & LumEventFlagCondReady) pthread_cond_destroy(&osCond);
  if (eventFlags & LumEventFlagMutexReady) pthread_mutex_destroy(&osMutex);
}

int LumEvent::Init(char const* name) {
  eventName = name;

  if (!lum_runtime::InitRecursiveMutex(&osMutex)) return 1;
  eventFlags |= LumEventFlagMutexReady;

  if (ShouldFail(Fault::kCondInit) || pthread_cond_init(&osCond, nullptr) != 0) {
    // Undone here, so the destructor does not destroy the mutex a second time.
    pthread_mutex_destroy(&osMutex);
    eventFlags = static_cast<uint8_t>(eventFlags & ~LumEventFlagMutexReady);
    return 1;
  }
  eventFlags |= LumEventFlagCondReady;
  return 0;
}

LumEvent* LumEvent::Create(char const* name) {
  void* memory = LumCalloc(sizeof(LumEvent), LumAllocFlagsObject, LumMemTypeDefault);
  if (memory == nullptr) return nullptr;
  LumEvent* event = new (memory) LumEvent();
  if (event->Init(name) == 0) return event;
  event->~LumEvent();
  LumFree(memory, LumFreeFlagsObject);
  return nullptr;
}

void LumEvent::Destroy() {
  LumEvent* const self = lum_runtime::ThisMaybeNull(this);
  if (self == nullptr) return;
  self->~LumEvent();
  LumFree(self, LumFreeFlagsObject);
}

int LumEvent::MutexLock() { return pthread_mutex_lock(&osMutex); }

int LumEvent::MutexUnlock() { return pthread_mutex_unlock(&osMutex); }

int LumEvent::Wait() {
  if (TakePending(&signalCount)) return LumWaitOk;
  for (;;) {
    const int result = pthread_cond_wait(&osCond, &osMutex);
    if (result != 0) return LumWaitFailed;  // a signal now pending stays pending
    if (TakePending(&signalCount)) return LumWaitOk;
    // Spurious, or another waiter took the signal first.
  }
}

int LumEvent::WaitWithTimeout(unsigned int ms) {
  // One deadline for every repeated wait of this call.
  const timespec deadline = lum_runtime::RealTimeDeadline(ms);
  if (TakePending(&signalCount)) return LumWaitOk;
  for (;;) {
    const int result = pthread_cond_timedwait(&osCond, &osMutex, &deadline);
    if (result != 0) return result == ETIMEDOUT ? LumWaitTimedOut : LumWaitFailed;
    if (TakePending(&signalCount)) return LumWaitOk;
  }
}

void LumEvent::Signal() {
  MutexLock();
  ++signalCount;
  MutexUnlock();
  pthread_cond_signal(&osCond);
}

void LumEvent::Reset() {
  MutexLock();
  signalCount = 0;
  MutexUnlock();
}
