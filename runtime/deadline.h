// Absolute deadlines for the timed waits of LumSemaphore and LumEvent.
#pragma once

#include <time.h>

namespace lum_runtime {

inline constexpr long kNanosPerSecond = 1000000000L;

// The moment `ms` milliseconds after `now` (a real-time clock reading with
// nanoseconds below one second); the nanoseconds stay below one second.
inline timespec DeadlineAfter(timespec now, unsigned int ms) {
  timespec deadline;
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000u);
  deadline.tv_nsec = now.tv_nsec + static_cast<long>(ms % 1000u) * 1000000L;
  if (deadline.tv_nsec >= kNanosPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosPerSecond;
  }
  return deadline;
}

// DeadlineAfter the current reading of CLOCK_REALTIME, the clock that
// sem_timedwait and a default condition variable measure against.
inline timespec RealTimeDeadline(unsigned int ms) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return DeadlineAfter(now, ms);
}

}  // namespace lum_runtime
