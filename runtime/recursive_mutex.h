// Initialisation of a recursive OS mutex, shared by LumMutex and LumEvent.
#pragma once

#include <pthread.h>

#include "platform/fault.h"

namespace lum_runtime {

// True when `mutex` is now an initialised recursive mutex; on false nothing
// is left to destroy.
inline bool InitRecursiveMutex(pthread_mutex_t* mutex) {
  using lum_platform::Fault;
  using lum_platform::ShouldFail;
  pthread_mutexattr_t attr;
  if (ShouldFail(Fault::kMutexAttrInit) || pthread_mutexattr_init(&attr) != 0) return false;
  const bool ready = !ShouldFail(Fault::kMutexAttrSetType) &&
                     pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                     !ShouldFail(Fault::kMutexInit) && pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ready;
}

}  // namespace lum_runtime
