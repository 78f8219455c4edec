/*
 * Checks deadline arithmetic on fixed readings, then drives LumSemaphore on one thread, across two
 * threads and with failures injected through ScopedFault. Most tests get their semaphore from
 * Create and hold it in a SemaphorePtr, which hands it to Destroy at scope exit; the last one
 * builds it in place so that the object can still be examined after Init fails. The tests do not
 * read the count directly: WaitWithTimeout(0) returning LumWaitTimedOut shows that nothing is left
 * to take.
 */
#include "lum_semaphore.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <new>
#include <ostream>
#include <thread>

#include "runtime/deadline.h"
#include "tests/support/fault_injection.h"
#include "tests/support/thread_state.h"

namespace {

using lum_platform::Fault;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct SemaphoreDeleter {
  // unique_ptr skips its deleter for a null pointer, so a failed Create never reaches Destroy
  // through here.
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

// tv_nsec has to stay below 1000000000. At {5, 600000000}, 2500 ms adds 2 s and 500000000 ns; the
// sum of 1100000000 ns carries one second, giving {8, 100000000}. Adding 999 ms to 1 ms lands
// exactly on the limit and must give {6, 0}. UINT_MAX ms is 4294967 s and 295 ms, whose nanosecond
// total does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Readings, DeadlineTest,
    ::testing::Values(DeadlineCase{"zero", {5, 0}, 0, {5, 0}},
                      DeadlineCase{"ms999_at_1ms_carries", {5, 1000000}, 999, {6, 0}},
                      DeadlineCase{"ms999_at_0_stays", {5, 0}, 999, {5, 999000000}},
                      DeadlineCase{"ms1_at_last_ns", {5, 999999999}, 1, {6, 999999}},
                      DeadlineCase{"seconds_and_carry", {5, 600000000}, 2500, {8, 100000000}},
                      DeadlineCase{"largest_timeout", {0, 0}, UINT_MAX, {4294967, 295000000}}),
    [](const ::testing::TestParamInfo<DeadlineCase>& info) { return info.param.name; });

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
  // The one-second bound is far below the 60-second timeout, so a wait that slept to its deadline
  // would fail the check below.
  EXPECT_EQ(semaphore->WaitWithTimeout(60000), LumWaitOk);
  EXPECT_LT(Clock::now() - start, Millis(1000));

  // Two posts before any wait must add up to two counts; if they merged into one, the second Wait
  // would hang, as it has no deadline.
  semaphore->Unlock();
  semaphore->Unlock();
  semaphore->Wait();
  semaphore->Wait();
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitTimedOut);
}

// With nothing posted the waiter must sleep in the kernel until another
// thread unlocks (a wait that returned at once fails here), and then take
// that one count.
class SemaphoreBlockedWaitTest : public ::testing::TestWithParam<bool> {};

TEST_P(SemaphoreBlockedWaitTest, UnlockReleasesBlockedWaiter) {
  SemaphorePtr semaphore = MakeSemaphore();
  ASSERT_NE(semaphore, nullptr);
  const bool timed = GetParam();
  std::atomic<pid_t> waiterId{0};
  std::atomic<bool> returned{false};
  // A plain int is enough: the waiter writes it, and this thread reads it only after join.
  int result = -1;
  std::thread waiter([&] {
    // The kernel's thread id, which is never 0, so 0 can mean that the waiter has not started yet.
    waiterId = static_cast<pid_t>(syscall(SYS_gettid));
    if (timed) {
      result = semaphore->WaitWithTimeout(120000);
    } else {
      semaphore->Wait();
      result = LumWaitOk;
    }
    returned = true;
  });
  while (waiterId.load() == 0) std::this_thread::yield();
  const bool blocked = lum_test::AwaitBlocked(waiterId.load(), returned);
  // Unlock and join run before any check, even when blocked is false, because destroying a thread
  // that is still joinable would terminate the process.
  semaphore->Unlock();
  waiter.join();
  EXPECT_TRUE(blocked) << "the wait returned (or never slept) before the unlock";
  EXPECT_EQ(result, LumWaitOk);
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitTimedOut);
}

INSTANTIATE_TEST_SUITE_P(WaitKinds, SemaphoreBlockedWaitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WaitWithTimeout" : "Wait";
                         });

struct FaultCase {
  const char* name;
  Fault fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SemaphoreFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Under LeakSanitizer a failed Create must leave no memory behind.
TEST_P(SemaphoreFaultTest, CreateReturnsNull) {
  // With the default arguments the next call of this fault point fails, and one failure is enough
  // to make Create return null.
  lum_test::ScopedFault fault(GetParam().fault);
  EXPECT_EQ(LumSemaphore::Create(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(OsCalls, SemaphoreFaultTest,
                         ::testing::Values(FaultCase{"heap", Fault::kHeapAlloc}, FaultCase{"sem_init", Fault::kSemInit}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// An object whose semaphore was never made never reaches the OS: a Wait that
// did would block here for good.
TEST(LumSemaphoreTest, UnmadeSemaphoreIgnoresWaitAndUnlock) {
  // Placement new needs storage aligned for the type.
  alignas(LumSemaphore) unsigned char storage[sizeof(LumSemaphore)] = {};
  LumSemaphore* semaphore = new (storage) LumSemaphore();
  semaphore->semFlags = LumSemaphoreFlagReady;  // Init must clear what it cannot back
  {
    // The inner scope disarms the fault before the waits and the unlock below run.
    lum_test::ScopedFault fault(Fault::kSemInit);
    EXPECT_EQ(semaphore->Init(), 1);
  }
  EXPECT_EQ(semaphore->semFlags, 0);

  semaphore->Wait();
  semaphore->Unlock();
  semaphore->Wait();
  // Failure has its own result here, distinct from the timeout that an empty but working semaphore
  // reports.
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitFailed);
  // Placement new has no matching delete, so the destructor is called by hand and the stack
  // storage goes with the scope.
  semaphore->~LumSemaphore();
}

}  // namespace
