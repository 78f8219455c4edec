// LumSemaphore: process-private POSIX counting semaphore.
#include "lum_semaphore.h"

#include <errno.h>
#include <semaphore.h>

#include <new>

#include "lum_memory.h"
#include "platform/fault.h"
#include "runtime/deadline.h"

using lum_platform::Fault;
using lum_platform::ShouldFail;

// Wraps one POSIX semaphore whose count starts at zero, so a wait blocks until some Unlock has
// posted. Init sets a ready bit once the OS semaphore exists, and the waits, Unlock and Destroy
// test it before touching that semaphore. The destructor leaves the semaphore alone; Destroy tears
// it down.
LumSemaphore::LumSemaphore() {}

LumSemaphore::~LumSemaphore() {}

int LumSemaphore::Init() {
  // Cleared first, so that a failed sem_init leaves Destroy nothing to destroy.
  semFlags = static_cast<uint8_t>(semFlags & ~LumSemaphoreFlagReady);
  if (ShouldFail(Fault::kSemInit) || sem_init(&osSemaphore, /*pshared=*/0, /*value=*/0) != 0) return 1;
  semFlags |= LumSemaphoreFlagReady;
  return 0;
}

LumSemaphore* LumSemaphore::Create() {
  void* memory = LumCalloc(sizeof(LumSemaphore), LumAllocFlagsLockObject, LumMemTypeDefault);
  if (memory == nullptr) return nullptr;
  LumSemaphore* semaphore = new (memory) LumSemaphore();
  if (semaphore->Init() == 0) return semaphore;
  semaphore->~LumSemaphore();
  LumFree(memory, LumFreeFlagsObject);
  return nullptr;
}

// Frees the object itself, so it must come from Create and have no waiters left.
void LumSemaphore::Destroy() {
  if (semFlags & LumSemaphoreFlagReady) sem_destroy(&osSemaphore);
  this->~LumSemaphore();
  LumFree(this, LumFreeFlagsObject);
}

void LumSemaphore::Wait() {
  if (!(semFlags & LumSemaphoreFlagReady)) return;
  // One attempt: an interrupted wait returns without a count.
  sem_wait(&osSemaphore);
}

int LumSemaphore::WaitWithTimeout(unsigned int ms) {
  // Never made: there is nothing to wait on, and no count can be taken.
  if (!(semFlags & LumSemaphoreFlagReady)) return LumWaitFailed;
  // At 10.7 s, 1500 ms gives 12.2 s; with 0 ms a pending count is still taken.
  const timespec deadline = lum_runtime::RealTimeDeadline(ms);
  if (sem_timedwait(&osSemaphore, &deadline) == 0) return LumWaitOk;
  // An interrupting signal (EINTR) also counts as failed, not as timed out.
  return errno == ETIMEDOUT ? LumWaitTimedOut : LumWaitFailed;
}

void LumSemaphore::Unlock() {
  if (!(semFlags & LumSemaphoreFlagReady)) return;
  sem_post(&osSemaphore);
}
