// LumOsUtils: time stamps, wall-clock time and sleeping.
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include "lum_os_utils.h"

int64_t LumOsUtils::Timestamp() {
  struct tms unused;
  const int64_t ticks = static_cast<int64_t>(times(&unused));
  const int64_t hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) return 0;
  // Multiplied first: the resolution is one tick.
  return ticks * 1000 / hz;
}

void LumOsUtils::CurrentTime(unsigned long* seconds, unsigned int* microseconds) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  *seconds = static_cast<unsigned long>(now.tv_sec);
  *microseconds = static_cast<unsigned int>(now.tv_usec);
}

int LumOsUtils::Usleep(unsigned int microseconds) { return usleep(microseconds); }
