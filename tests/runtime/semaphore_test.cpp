#include "lum_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <new>
#include <ostream>
#include <thread>

#include "runtime/deadline.h"
#include "tests/support/fault_injection.h"

namespace {

using lum_platform::Fault;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct SemaphoreDeleter {
  void operator()(LumSemaphore* semaphore) const { semaphore->Destroy(); }
};
using SemaphorePtr = std::unique_ptr<LumSemaphore, SemaphoreDeleter>;

SemaphorePtr MakeSemaphore() { return SemaphorePtr(LumSemaphore::Create()); }

struct DeadlineCase {
  const char* name;
  timespec now;
  unsigned int ms;
  timespec expected;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

class DeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(DeadlineTest, CarriesNanosecondsIntoSeconds) {
  const DeadlineCase& c = GetParam();
  const timespec deadline = lum_runtime::DeadlineAfter(c.now, c.ms);
  EXPECT_EQ(deadline.tv_sec, c.expected.tv_sec);
  EXPECT_EQ(deadline.tv_nsec, c.expected.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, DeadlineTest,
    ::testing::Values(DeadlineCase{"zero", {5, 0}, 0, {5, 0}},
                      DeadlineCase{"ms999_at_1ms_carries", {5, 1000000}, 999, {6, 0}},
                      DeadlineCase{"ms999_at_0_stays", {5, 0}, 999, {5, 999000000}},
                      DeadlineCase{"ms1_at_last_ns", {5, 999999999}, 1, {6, 999999}},
                      DeadlineCase{"seconds_and_carry", {5, 600000000}, 2500, {8, 100000000}},
                      DeadlineCase{"largest_timeout", {0, 0}, UINT_MAX, {4294967, 295000000}}),
    [](const ::testing::TestParamInfo<DeadlineCase>& info) { return info.param.name; });

struct TimeoutCase {
  const char* name;
  unsigned int ms;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class SemaphoreTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(SemaphoreTimeoutTest, NothingPostedTimesOutAfterAboutTheTimeAsked) {
  SemaphorePtr semaphore = MakeSemaphore();
  ASSERT_NE(semaphore, nullptr);
  const unsigned int ms = GetParam().ms;

  const Clock::time_point start = Clock::now();
  EXPECT_EQ(semaphore->WaitWithTimeout(ms), LumWaitTimedOut);
  const Millis elapsed = std::chrono::duration_cast<Millis>(Clock::now() - start);
  EXPECT_GE(elapsed.count(), static_cast<long>(ms) * 95 / 100);
  EXPECT_LT(elapsed.count(), static_cast<long>(ms) * 2 + 250);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, SemaphoreTimeoutTest,
                         ::testing::Values(TimeoutCase{"zero", 0}, TimeoutCase{"ms300", 300},
                                           TimeoutCase{"ms1500", 1500}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

TEST(LumSemaphoreTest, EachUnlockLetsOneWaitThrough) {
  SemaphorePtr semaphore = MakeSemaphore();
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(semaphore->semFlags, LumSemaphoreFlagReady);

  semaphore->Unlock();
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitOk);
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitTimedOut);

  // A posted count is taken at once, however far away the deadline.
  semaphore->Unlock();
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(semaphore->WaitWithTimeout(60000), LumWaitOk);
  EXPECT_LT(Clock::now() - start, Millis(1000));

  semaphore->Unlock();
  semaphore->Unlock();
  semaphore->Wait();
  semaphore->Wait();
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitTimedOut);

  std::atomic<bool> through{false};
  std::thread waiter([&] {
    semaphore->Wait();
    through = true;
  });
  EXPECT_FALSE(through.load());
  semaphore->Unlock();
  waiter.join();
  EXPECT_TRUE(through.load());
}

TEST(LumSemaphoreTest, TimedWaitReturnsWhenAnotherThreadUnlocks) {
  SemaphorePtr semaphore = MakeSemaphore();
  ASSERT_NE(semaphore, nullptr);
  int result = -1;
  std::thread waiter([&] { result = semaphore->WaitWithTimeout(60000); });
  semaphore->Unlock();
  waiter.join();
  EXPECT_EQ(result, LumWaitOk);
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitTimedOut);
}

struct FaultCase {
  const char* name;
  Fault fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SemaphoreFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Under LeakSanitizer a failed Create must leave no memory behind.
TEST_P(SemaphoreFaultTest, CreateReturnsNull) {
  lum_test::ScopedFault fault(GetParam().fault);
  EXPECT_EQ(LumSemaphore::Create(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(OsCalls, SemaphoreFaultTest,
                         ::testing::Values(FaultCase{"heap", Fault::kHeapAlloc}, FaultCase{"sem_init", Fault::kSemInit}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// An object whose semaphore was never made never reaches the OS: a Wait that
// did would block here for good.
TEST(LumSemaphoreTest, UnmadeSemaphoreIgnoresWaitAndUnlock) {
  alignas(LumSemaphore) unsigned char storage[sizeof(LumSemaphore)] = {};
  LumSemaphore* semaphore = new (storage) LumSemaphore();
  semaphore->semFlags = LumSemaphoreFlagReady;  // Init must clear what it cannot back
  {
    lum_test::ScopedFault fault(Fault::kSemInit);
    EXPECT_EQ(semaphore->Init(), 1);
  }
  EXPECT_EQ(semaphore->semFlags, 0);

  semaphore->Wait();
  semaphore->Unlock();
  semaphore->Wait();
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitFailed);
  semaphore->~LumSemaphore();
}

}  // namespace
