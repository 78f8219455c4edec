#include "lum_event.h"

#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "tests/support/fault_injection.h"
#include "tests/support/sanitizers.h"

// Counts the OS mutex destructions made on a thread that asks for it, so a
// test can see that a failed Create destroys its mutex exactly once. Every
// call goes on to the next definition (the C library, or a sanitizer's).
namespace {
thread_local int* t_mutexDestroyCounter = nullptr;
}

extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  using DestroyFn = int (*)(pthread_mutex_t*);
  static const DestroyFn next = reinterpret_cast<DestroyFn>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
  if (t_mutexDestroyCounter != nullptr) ++*t_mutexDestroyCounter;
  return next(mutex);
}

namespace {

using lum_platform::Fault;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct EventDeleter {
  void operator()(LumEvent* event) const { event->Destroy(); }
};
using EventPtr = std::unique_ptr<LumEvent, EventDeleter>;

EventPtr MakeEvent(const char* name = "test event") { return EventPtr(LumEvent::Create(name)); }

// A waiter on its own thread that holds the event's mutex around one wait.
// AwaitInsideWait() returns once the waiter is inside the OS wait: it holds the
// mutex from before `entered` until the wait gives it up.
class Waiter {
 public:
  Waiter(LumEvent* event, bool timed, unsigned int ms = 60000)
      : event_(event), thread_([this, timed, ms] {
          event_->MutexLock();
          entered_ = true;
          result_ = timed ? event_->WaitWithTimeout(ms) : event_->Wait();
          returned_ = true;
          event_->MutexUnlock();
        }) {}
  ~Waiter() {
    if (thread_.joinable()) thread_.join();
  }

  void AwaitInsideWait() {
    while (!entered_.load()) std::this_thread::yield();
    event_->MutexLock();
    event_->MutexUnlock();
  }
  // Whether the wait has returned; exact while the caller holds the mutex.
  bool Returned() const { return returned_.load(); }
  int Join() {
    thread_.join();
    return result_;
  }

 private:
  LumEvent* event_;
  std::atomic<bool> entered_{false};
  std::atomic<bool> returned_{false};
  int result_ = -1;
  std::thread thread_;
};

TEST(LumEventTest, CreateKeepsNamePointerAndMarksBothParts) {
  static const char kName[] = "frame done";
  EventPtr event = MakeEvent(kName);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->eventName, kName);
  EXPECT_EQ(event->signalCount, 0u);
  EXPECT_EQ(event->eventFlags, LumEventFlagCondReady | LumEventFlagMutexReady);
}

TEST(LumEventTest, PendingSignalsLetWaitsThroughAtOnce) {
  EventPtr event = MakeEvent();
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(event->MutexLock(), 0);

  event->Signal();  // the holder may signal: the mutex is recursive
  EXPECT_EQ(event->Wait(), LumWaitOk);
  EXPECT_EQ(event->signalCount, 0u);

  event->Signal();
  event->Signal();
  event->Signal();
  EXPECT_EQ(event->signalCount, 3u);
  EXPECT_EQ(event->Wait(), LumWaitOk);
  EXPECT_EQ(event->WaitWithTimeout(0), LumWaitOk);
  EXPECT_EQ(event->WaitWithTimeout(60000), LumWaitOk);
  EXPECT_EQ(event->WaitWithTimeout(0), LumWaitTimedOut);

  event->Signal();
  event->Signal();
  event->Reset();
  EXPECT_EQ(event->signalCount, 0u);
  EXPECT_EQ(event->WaitWithTimeout(0), LumWaitTimedOut);

  EXPECT_EQ(event->MutexUnlock(), 0);
}

class EventBlockedWaitTest : public ::testing::TestWithParam<bool> {};

TEST_P(EventBlockedWaitTest, SignalReleasesBlockedWaiter) {
  EventPtr event = MakeEvent();
  ASSERT_NE(event, nullptr);
  Waiter waiter(event.get(), /*timed=*/GetParam());
  waiter.AwaitInsideWait();
  event->Signal();
  EXPECT_EQ(waiter.Join(), LumWaitOk);
  EXPECT_EQ(event->signalCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(WaitKinds, EventBlockedWaitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WaitWithTimeout" : "Wait";
                         });

// Wake-ups without a signal (a broadcast nobody asked for) must send the
// waiter back to wait, and a timed waiter keeps its first deadline.
TEST(LumEventTest, WakeWithoutSignalWaitsAgain) {
  EventPtr event = MakeEvent();
  ASSERT_NE(event, nullptr);

  const Clock::time_point start = Clock::now();
  Waiter timed(event.get(), /*timed=*/true, 300);
  timed.AwaitInsideWait();
  for (int i = 0; i < 3; ++i) {
    event->MutexLock();
    pthread_cond_broadcast(&event->osCond);
    event->MutexUnlock();
  }
  EXPECT_EQ(timed.Join(), LumWaitTimedOut);
  const Millis elapsed = std::chrono::duration_cast<Millis>(Clock::now() - start);
  EXPECT_GE(elapsed.count(), 285);
  EXPECT_LT(elapsed.count(), 300 * 2 + 2000);  // room for sanitizers and emulation
  EXPECT_EQ(event->signalCount, 0u);

  Waiter untimed(event.get(), /*timed=*/false);
  untimed.AwaitInsideWait();
  // Yielding between rounds gives a waiter that wrongly returns the chance to
  // do so before the real signal comes.
  for (int i = 0; i < 50; ++i) {
    event->MutexLock();
    EXPECT_FALSE(untimed.Returned()) << "after " << i << " wake-ups without a signal";
    pthread_cond_broadcast(&event->osCond);
    event->MutexUnlock();
    std::this_thread::yield();
  }
  event->Signal();
  EXPECT_EQ(untimed.Join(), LumWaitOk);
  EXPECT_EQ(event->signalCount, 0u);
}

struct EventFaultCase {
  const char* name;
  Fault fault;
  int mutexDestroys;  // a mutex made before the failure is destroyed once
};

void PrintTo(const EventFaultCase& c, std::ostream* os) { *os << c.name; }

class EventFaultTest : public ::testing::TestWithParam<EventFaultCase> {};

// Under LeakSanitizer a failed Create must leave no memory behind.
TEST_P(EventFaultTest, CreateReturnsNullAndUndoesEachPartOnce) {
  const EventFaultCase& c = GetParam();
  int destroys = 0;
  lum_test::ScopedFault fault(c.fault);
  t_mutexDestroyCounter = &destroys;
  LumEvent* event = LumEvent::Create("unmade");
  t_mutexDestroyCounter = nullptr;
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(destroys, c.mutexDestroys);
}

INSTANTIATE_TEST_SUITE_P(OsCalls, EventFaultTest,
                         ::testing::Values(EventFaultCase{"heap", Fault::kHeapAlloc, 0},
                                           EventFaultCase{"mutexattr_init", Fault::kMutexAttrInit, 0},
                                           EventFaultCase{"mutexattr_settype", Fault::kMutexAttrSetType, 0},
                                           EventFaultCase{"mutex_init", Fault::kMutexInit, 0},
                                           EventFaultCase{"cond_init", Fault::kCondInit, 1}),
                         [](const ::testing::TestParamInfo<EventFaultCase>& info) { return info.param.name; });

TEST(LumEventTest, DestroyedEventDestroysItsMutexOnce) {
  EventPtr event = MakeEvent();
  ASSERT_NE(event, nullptr);
  int destroys = 0;
  t_mutexDestroyCounter = &destroys;
  event.reset();
  t_mutexDestroyCounter = nullptr;
  EXPECT_EQ(destroys, 1);
}

// Called through the exported symbol, as a driver holding a null event does,
// so that the test itself makes no member call on null.
TEST(LumEventTest, DestroyOnNullDoesNothing) {
  using DestroyFn = void (*)(LumEvent*);
  const DestroyFn destroy = reinterpret_cast<DestroyFn>(dlsym(RTLD_DEFAULT, "_ZN8LumEvent7DestroyEv"));
  ASSERT_NE(destroy, nullptr);
  destroy(nullptr);
  destroy(LumEvent::Create("through the symbol"));  // still releases a real one
}

// Waiting without holding the mutex is refused by the platform (EPERM for a
// recursive mutex): the wait reports 1 instead of looping or taking a signal.
TEST(LumEventTest, RefusedOsWaitReportsFailure) {
  LUM_SKIP_UNDER_THREAD_SANITIZER("it reports the wait without the mutex itself, as a fault of the test");
  EventPtr event = MakeEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Wait(), LumWaitFailed);
  EXPECT_EQ(event->WaitWithTimeout(60000), LumWaitFailed);
  EXPECT_EQ(event->MutexUnlock(), EPERM);
}

}  // namespace
