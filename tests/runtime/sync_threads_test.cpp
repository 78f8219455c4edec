// Several threads at once on one object; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "lum_event.h"
#include "lum_mutex.h"
#include "lum_semaphore.h"

namespace {

constexpr int kSignallers = 4;
constexpr int kWaiters = 4;
constexpr int kSignalsEach = 500;
constexpr int kWaitsEach = kSignallers * kSignalsEach / kWaiters;
// Far beyond what the run needs; a lost signal fails instead of hanging.
constexpr unsigned int kGenerousMs = 20000;

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) thread.join();
}

// Every signal is taken by exactly one wait: all waiters get through and
// nothing is left pending. Half the waiters wait without a deadline, half
// with one, so both wait loops see signals taken by others first.
TEST(SyncThreadsTest, EventSignalsAreConservedAcrossThreads) {
  LumEvent* event = LumEvent::Create("shared");
  ASSERT_NE(event, nullptr);

  std::vector<int> failures(kWaiters, 0);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWaiters; ++w) {
    threads.emplace_back([event, w, &failures] {
      for (int i = 0; i < kWaitsEach; ++i) {
        event->MutexLock();
        const int result = (w % 2 == 0) ? event->Wait() : event->WaitWithTimeout(kGenerousMs);
        event->MutexUnlock();
        if (result != LumWaitOk) ++failures[w];
      }
    });
  }
  for (int s = 0; s < kSignallers; ++s) {
    threads.emplace_back([event] {
      for (int i = 0; i < kSignalsEach; ++i) event->Signal();
    });
  }
  JoinAll(threads);

  for (int w = 0; w < kWaiters; ++w) EXPECT_EQ(failures[w], 0) << "waiter " << w;
  event->MutexLock();
  EXPECT_EQ(event->signalCount, 0u);
  EXPECT_EQ(event->WaitWithTimeout(0), LumWaitTimedOut);
  event->MutexUnlock();
  event->Destroy();
}

TEST(SyncThreadsTest, SemaphoreCountsAreConservedAcrossThreads) {
  LumSemaphore* semaphore = LumSemaphore::Create();
  ASSERT_NE(semaphore, nullptr);

  std::vector<int> failures(kWaiters, 0);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWaiters; ++w) {
    threads.emplace_back([semaphore, w, &failures] {
      for (int i = 0; i < kWaitsEach; ++i) {
        if (w % 2 == 0) {
          semaphore->Wait();
        } else if (semaphore->WaitWithTimeout(kGenerousMs) != LumWaitOk) {
          ++failures[w];
        }
      }
    });
  }
  for (int s = 0; s < kSignallers; ++s) {
    threads.emplace_back([semaphore] {
      for (int i = 0; i < kSignalsEach; ++i) semaphore->Unlock();
    });
  }
  JoinAll(threads);

  for (int w = 0; w < kWaiters; ++w) EXPECT_EQ(failures[w], 0) << "waiter " << w;
  EXPECT_EQ(semaphore->WaitWithTimeout(0), LumWaitTimedOut);
  semaphore->Destroy();
}

class MutexThreadsTest : public ::testing::TestWithParam<int> {};

// The lock guards a plain counter (ThreadSanitizer sees any gap), recursion
// included. In gated mode the users are counted before the threads start, as
// the gate requires, and the threads move the count concurrently above the
// threshold, which must come back exact.
TEST_P(MutexThreadsTest, LockSerialisesThreads) {
  const int mode = GetParam();
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  LumMutex* mutex = LumMutex::Create(LumMutexLevelEntry, mode);
  ASSERT_NE(mutex, nullptr);
  for (int t = 0; t < kThreads; ++t) mutex->IncContentionCount();

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([mutex, &counter] {
      for (int i = 0; i < kRounds; ++i) {
        mutex->IncContentionCount();
        mutex->Lock();
        mutex->Lock();
        ++counter;
        mutex->Unlock();
        mutex->Unlock();
        mutex->DecContentionCount();
      }
    });
  }
  JoinAll(threads);

  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  EXPECT_EQ(mutex->contentionCount, static_cast<uint32_t>(kThreads));
  EXPECT_EQ(mutex->lockDepth, 0u);
  for (int t = 0; t < kThreads; ++t) mutex->DecContentionCount();
  EXPECT_EQ(mutex->contentionCount, 0u);
  mutex->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Modes, MutexThreadsTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param ? "gated" : "plain"; });

}  // namespace
