// Eight threads call exports and eglReleaseThread in a loop while the driver
// is unloaded (whenever no thread happens to be registered, and at the end of
// every round, when all have released) and loaded again. Every call must
// reach a loaded driver and get the driver's answer. Run under
// ThreadSanitizer as well.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/entry/driver_dir.h"
#include "tests/entry/entry_patterns.h"
#include "tests/support/barrier.h"

namespace lum_entry_test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 25;
constexpr int kCallsPerRound = 300;

using lum_test::Barrier;

template <typename T>
T DriverResult(uint32_t slot) {
  return FromBits<T>(ResultBits(slot));
}

TEST(EntryStress, EightThreadsCallAndReleaseWhileTheDriverComesAndGoes) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  FakeDriverRecorder& recorder = Recorder();
  std::atomic<int> wrongResults{0};
  std::atomic<int> roundsEndedUnloaded{0};
  Barrier barrier(kThreads);

  auto work = [&](int index) {
    const int releaseEvery = 3 + index;
    for (int round = 0; round < kRounds; ++round) {
      for (int call = 0; call < kCallsPerRound; ++call) {
        int wrong = 0;
        if (eglGetError() != DriverResult<EGLint>(LumEglSlot_eglGetError)) ++wrong;
        if (eglSwapBuffers(EGL_NO_DISPLAY, EGL_NO_SURFACE) != DriverResult<EGLBoolean>(LumEglSlot_eglSwapBuffers)) {
          ++wrong;
        }
        if (EglSubDriverHelperFlush() != DriverResult<intptr_t>(LumEglSlot_EglSubDriverHelperFlush)) ++wrong;
        if ((call + round) % releaseEvery == 0 &&
            eglReleaseThread() != DriverResult<EGLBoolean>(LumEglSlot_eglReleaseThread)) {
          ++wrong;
        }
        if (wrong != 0) wrongResults.fetch_add(wrong);
      }
      eglReleaseThread();
      barrier.Wait();
      // Nobody is registered now and nobody calls until the next barrier.
      if (index == 0 && EglEntry::s_threadList.entryCount == 0 && EglEntry::s_eglLumIf.size == 0 &&
          recorder.mapped.load() == 0) {
        roundsEndedUnloaded.fetch_add(1);
      }
      barrier.Wait();
    }
  };

  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) threads.emplace_back(work, index);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(wrongResults.load(), 0);
  EXPECT_EQ(recorder.violations.load(), 0);
  EXPECT_EQ(roundsEndedUnloaded.load(), kRounds);
  EXPECT_GE(recorder.initLumCalls.load(), kRounds);
  EXPECT_EQ(recorder.constructed.load(), recorder.destructed.load());
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
}

}  // namespace
}  // namespace lum_entry_test
