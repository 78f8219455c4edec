// Timed waits of LumSemaphore and LumEvent with nothing to take: both report
// 4 after about the time asked. One table over both primitives.
//
// The lower bound is the contract (the wait may not end early; 5% covers the
// real-time clock against the steady one); the upper bound only catches a
// wait that ignores its timeout, with room for a loaded machine, sanitizers
// and emulation.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "lum_event.h"
#include "lum_semaphore.h"

namespace {

using Millis = std::chrono::milliseconds;

int SemaphoreTimedWait(unsigned int ms) {
  LumSemaphore* semaphore = LumSemaphore::Create();
  if (semaphore == nullptr) return -1;
  const int result = semaphore->WaitWithTimeout(ms);
  semaphore->Destroy();
  return result;
}

int EventTimedWait(unsigned int ms) {
  LumEvent* event = LumEvent::Create("timed wait");
  if (event == nullptr) return -1;
  event->MutexLock();
  const int result = event->WaitWithTimeout(ms);
  event->MutexUnlock();
  event->Destroy();
  return result;
}

struct TimedWaitCase {
  const char* name;
  int (*wait)(unsigned int ms);
  unsigned int ms;
};

void PrintTo(const TimedWaitCase& c, std::ostream* os) { *os << c.name; }

class TimedWaitTest : public ::testing::TestWithParam<TimedWaitCase> {};

TEST_P(TimedWaitTest, NothingToTakeTimesOutAfterAboutTheTimeAsked) {
  const TimedWaitCase& c = GetParam();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.wait(c.ms), LumWaitTimedOut);
  const long elapsed = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(elapsed, static_cast<long>(c.ms) * 95 / 100);
  EXPECT_LT(elapsed, static_cast<long>(c.ms) * 2 + 2000);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, TimedWaitTest,
                         ::testing::Values(TimedWaitCase{"semaphore_zero", SemaphoreTimedWait, 0},
                                           TimedWaitCase{"semaphore_ms300", SemaphoreTimedWait, 300},
                                           TimedWaitCase{"semaphore_ms1500", SemaphoreTimedWait, 1500},
                                           TimedWaitCase{"event_zero", EventTimedWait, 0},
                                           TimedWaitCase{"event_ms300", EventTimedWait, 300},
                                           TimedWaitCase{"event_ms1500", EventTimedWait, 1500}),
                         [](const ::testing::TestParamInfo<TimedWaitCase>& info) { return info.param.name; });

}  // namespace
