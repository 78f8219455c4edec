// The entry at the edges of a process's life and under concurrent change:
// forks while other threads hold the entry lock or from inside "InitLum",
// calls back into EGL from a driver while it loads, a driver that appears
// while registered threads call, and "InitLumProfile" replacing slots while
// other threads wait for the table. Also run under ThreadSanitizer.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/entry/driver_dir.h"
#include "tests/entry/entry_patterns.h"
#include "tests/support/barrier.h"

namespace lum_entry_test {
namespace {

// A child that has not finished by then is hung; SIGALRM ends it, and the
// parent reports it as such.
constexpr unsigned kChildAlarmSeconds = 10;

template <typename T>
T DriverResult(uint32_t slot) {
  return FromBits<T>(ResultBits(slot));
}

template <typename T>
T ProfiledResult(uint32_t slot) {
  return FromBits<T>(ProfiledResultBits(slot));
}

void* ThreadValue(pid_t tid) { return reinterpret_cast<void*>(static_cast<intptr_t>(tid)); }
pid_t KernelThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// How a child ended, for the failure message.
std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hung (ended by the alarm)";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Four threads take the locked path without pause (each round releases and
// registers again) while the main thread forks; every child uses EGL at once
// and must run the profile step of its own process. Without fork handlers a
// child that inherits the lock held by one of those threads waits for ever.
TEST(EntryFork, ChildrenForkedWhileOtherThreadsHoldTheLockUseEgl) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  FakeDriverRecorder& recorder = Recorder();
  ASSERT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));  // keeps the driver loaded
  ASSERT_EQ(recorder.initLumProfileCalls.load(), 1);

  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        eglGetError();
        eglReleaseThread();
        rounds.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  while (rounds.load() < 100) std::this_thread::yield();

  // All children first, then the waits, so that hung children cost one
  // alarm period together.
  constexpr int kChildren = 100;
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      alarm(kChildAlarmSeconds);
      int failures = 0;
      if (eglGetError() != DriverResult<EGLint>(LumEglSlot_eglGetError)) failures |= 1;
      if (recorder.initLumProfileCalls.load() != 2 || recorder.processAtInitLumProfile.load() != getpid()) {
        failures |= 2;
      }
      if (EglEntry::s_eglLumIfMutex.lockDepth != 0) failures |= 4;
      if (eglSwapBuffers(EGL_NO_DISPLAY, EGL_NO_SURFACE) != DriverResult<EGLBoolean>(LumEglSlot_eglSwapBuffers)) {
        failures |= 8;
      }
      _exit(failures);
    }
    children.push_back(child);
  }
  int failed = 0;
  int hung = 0;
  std::string firstFailure;
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) ++hung;
    if (failed++ == 0) firstFailure = Describe(status);
  }
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failed, 0) << failed << " of " << kChildren << " children failed, " << hung
                       << " of them hung; the first: " << firstFailure;
  EXPECT_EQ(EglEntry::s_eglLumIfMutex.lockDepth, 0u);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
}

// "InitLum" forks, so the fork comes from the thread that holds the entry
// lock (recursively, once more in the prepare handler). Both sides finish
// the load; neither may be left holding the lock, which another thread then
// takes. The child's first call is also its process's first profile step.
TEST(EntryFork, AForkFromInsideInitLumLeavesTheLockBalancedOnBothSides) {
  DriverDir dir(LUM_FAKE_DRIVER_FORK_IN_INIT);
  FakeDriverRecorder& recorder = Recorder();
  const pid_t parent = getpid();

  const EGLint result = eglGetError();
  if (getpid() != parent) {
    alarm(kChildAlarmSeconds);
    int failures = 0;
    if (result != DriverResult<EGLint>(LumEglSlot_eglGetError)) failures |= 1;
    if (EglEntry::s_eglLumIfMutex.lockDepth != 0) failures |= 2;
    if (recorder.initLumProfileCalls.load() != 1 || recorder.processAtInitLumProfile.load() != getpid()) {
      failures |= 4;
    }
    if (EglEntry::s_threadList.entryCount != 1) failures |= 8;
    std::thread other([&] {
      if (eglGetError() != DriverResult<EGLint>(LumEglSlot_eglGetError)) failures |= 16;
    });
    other.join();
    if (EglEntry::s_threadList.entryCount != 2) failures |= 32;
    _exit(failures);
  }

  EXPECT_EQ(result, DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(EglEntry::s_eglLumIfMutex.lockDepth, 0u);
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(recorder.processAtInitLumProfile.load(), parent);
  std::thread other([] { EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError)); });
  other.join();
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 2u);

  const pid_t child = recorder.forkedInInitLum.load();
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child: " << Describe(status);
}

// The driver's constructor (run by the linker while the loader maps it), its
// "InitLum" (half way through the table), its "InitLumProfile" and its
// destructor (run while the loader unmaps it) call EGL on the loading thread,
// eglReleaseThread among them. Those calls get what the table holds at that
// moment and change nothing: no second load, no unload under "InitLum" or
// "InitLumProfile", no profile step on a half-filled table, no load from the
// unmapping; the profile step runs once, after "InitLum", on the full table.
TEST(EntryReentry, CallsFromTheLoadingDriverSeeTheTableAsItIsAndChangeNothing) {
  DriverDir dir(LUM_FAKE_DRIVER_REENTER);
  FakeDriverRecorder& recorder = Recorder();

  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(recorder.nestedInConstructor.load(), EGL_NOT_INITIALIZED);  // nothing filled yet
  EXPECT_EQ(recorder.nestedGetErrorInInitLum.load(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(recorder.nestedCreateImageInInitLum.load(), 0u);  // slot 53 still empty
  EXPECT_EQ(recorder.nestedReleaseInInitLum.load(), DriverResult<EGLBoolean>(LumEglSlot_eglReleaseThread));
  EXPECT_EQ(recorder.constructed.load(), 1);
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.mapped.load(), 1);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(recorder.slotsFilledAtInitLumProfile.load(), static_cast<int>(LumEglSlotCount));
  EXPECT_EQ(recorder.nestedGetErrorInInitLumProfile.load(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  ASSERT_EQ(EglEntry::s_threadList.entryCount, 1u);
  EXPECT_EQ(EglEntry::s_threadList.head->data, ThreadValue(KernelThreadId()));
  EXPECT_EQ(EglEntry::s_eglLumIfMutex.lockDepth, 0u);
  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));

  // The thread was registered by the outer call: a release unloads, and the
  // destructor's calls find the table already cleared.
  eglReleaseThread();
  EXPECT_EQ(recorder.mapped.load(), 0);
  EXPECT_EQ(recorder.nestedInDestructor.load(), EGL_NOT_INITIALIZED);
  EXPECT_EQ(recorder.constructed.load(), 1);
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(EglEntry::s_eglLumIf.size, 0u);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 0u);
  EXPECT_EQ(EglEntry::s_eglLumIfMutex.lockDepth, 0u);
}

// As above, with an "InitLum" that then fails: the loading call gets the
// fallback and leaves the thread unregistered and unmarked, so the next call
// runs the profile step (once) and registers.
TEST(EntryReentry, AFailingInitLumThatCalledBackLeavesTheThreadUnregistered) {
  DriverDir dir(LUM_FAKE_DRIVER_REENTER_FAILS);
  FakeDriverRecorder& recorder = Recorder();

  EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 0);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 0u);
  EXPECT_EQ(EglEntry::s_processId, 0);

  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(recorder.slotsFilledAtInitLumProfile.load(), static_cast<int>(LumEglSlotCount));
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
  EXPECT_EQ(EglEntry::s_processId, getpid());
}

using lum_test::Barrier;

// Registered threads call while no driver exists, so each call takes the
// locked path and gets no table; then the driver is staged and one of those
// calls loads it while the others keep calling. A call must never read a
// slot that the load may be writing (ThreadSanitizer reports it), and each
// thread, once it saw the driver, keeps getting the driver's answer. Every
// round ends with all threads released (the driver unloaded) and the driver
// taken away again, so each round is one more chance to meet the race.
TEST(EntryConcurrency, ADriverStagedWhileRegisteredThreadsCallIsLoadedOnce) {
  DriverDir dir;
  FakeDriverRecorder& recorder = Recorder();
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  constexpr int kDriverAnswersWanted = 20;
  std::atomic<int> callsWithoutDriver{0};
  std::atomic<int> registered{0};  // threads that called in this round
  std::atomic<int> wrong{0};
  std::atomic<int> fallbackAfterDriver{0};
  std::atomic<int> roundsEndedUnloaded{0};
  std::atomic<bool> giveUp{false};
  Barrier barrier(kThreads + 1);

  auto work = [&] {
    for (int round = 0; round < kRounds; ++round) {
      barrier.Wait();  // no driver staged, nothing loaded
      bool sawDriver = false;
      int driverAnswers = 0;
      for (int call = 0; driverAnswers < kDriverAnswersWanted && !giveUp.load(); ++call) {
        const EGLint result = eglGetError();
        if (call == 0) registered.fetch_add(1);
        if (result == DriverResult<EGLint>(LumEglSlot_eglGetError)) {
          sawDriver = true;
          ++driverAnswers;
        } else if (result == EGL_NOT_INITIALIZED) {
          if (sawDriver) fallbackAfterDriver.fetch_add(1);
          callsWithoutDriver.fetch_add(1);
        } else {
          wrong.fetch_add(1);
        }
      }
      eglReleaseThread();
      barrier.Wait();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work);
  // A liveness bound only: every round normally ends within milliseconds of
  // the install.
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !giveUp.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    giveUp = true;
  });
  for (int round = 0; round < kRounds; ++round) {
    callsWithoutDriver = 0;
    registered = 0;
    barrier.Wait();
    // Every thread registered (so the driver stays loaded until all have
    // released) and calling.
    while ((registered.load() < kThreads || callsWithoutDriver.load() < 2 * kThreads) && !giveUp.load()) {
      std::this_thread::yield();
    }
    dir.Install(LUM_FAKE_DRIVER_FULL);
    barrier.Wait();
    dir.Uninstall();
    if (EglEntry::s_threadList.entryCount == 0 && EglEntry::s_eglLumIf.size == 0 && recorder.mapped.load() == 0) {
      roundsEndedUnloaded.fetch_add(1);
    }
  }
  for (std::thread& thread : threads) thread.join();
  const bool timedOut = giveUp.exchange(true);
  watchdog.join();

  EXPECT_FALSE(timedOut) << "a thread never got the driver's answer";
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(fallbackAfterDriver.load(), 0);
  EXPECT_EQ(roundsEndedUnloaded.load(), kRounds);
  EXPECT_EQ(recorder.initLumCalls.load(), kRounds);   // one load per round
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 0);  // the process was seen before the driver
  EXPECT_EQ(recorder.violations.load(), 0);
}

// "InitLumProfile" replaces every slot at the first load, while other threads
// are already calling and wait for the table (then take the fast path): no
// call may reach a slot "InitLum" put in.
TEST(EntryConcurrency, InitLumProfileReplacesSlotsBeforeAnyThreadCallsThem) {
  DriverDir dir(LUM_FAKE_DRIVER_PROFILE_REPLACES);
  FakeDriverRecorder& recorder = Recorder();
  constexpr int kThreads = 8;
  constexpr int kCalls = 2000;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};

  auto work = [&] {
    ready.fetch_add(1);
    while (ready.load() < kThreads) std::this_thread::yield();
    for (int i = 0; i < kCalls; ++i) {
      if (eglGetError() != ProfiledResult<EGLint>(LumEglSlot_eglGetError)) wrong.fetch_add(1);
      if (eglSwapBuffers(EGL_NO_DISPLAY, EGL_NO_SURFACE) != ProfiledResult<EGLBoolean>(LumEglSlot_eglSwapBuffers)) {
        wrong.fetch_add(1);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(recorder.slotCalls[LumEglSlot_eglGetError].load(), 0u);
  EXPECT_EQ(recorder.slotCalls[LumEglSlot_eglSwapBuffers].load(), 0u);
  EXPECT_EQ(recorder.profiledSlotCalls[LumEglSlot_eglGetError].load(), static_cast<uint32_t>(kThreads * kCalls));
}

}  // namespace
}  // namespace lum_entry_test
