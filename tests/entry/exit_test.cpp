// EGL calls during and after the exit handlers. This program does not link
// the library: it loads it with dlopen after registering an exit handler of
// its own, so that handler runs after the library's teardown (exit handlers
// run in reverse order of registration), as another library's exit handler
// would. Meanwhile a render thread keeps calling while the process exits,
// and the handler forks.
// Run under AddressSanitizer as well, which reports any use of freed memory.
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/entry/entry_patterns.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr char kDriverPath[] = "vendor/lib64/egl/libLUMGLESv2_talven.so";

// What the exit handler needs of the library, found through dlsym.
struct Library {
  EGLint (*getError)();
  EGLBoolean (*releaseThread)();
  EglEntryThreadList* threadList;
  LumMutex* entryLock;
  EGLint expected;  // eglGetError's answer: the driver's, or the fallback
};
Library g_library;

int g_failures;
void Fail(const char* what) {
  fprintf(stderr, "after the exit-time teardown: %s\n", what);
  ++g_failures;
}

void CallsAfterTeardown() {
  const Library& lib = g_library;
  // A call that hangs here took the entry lock, which must not be touched
  // any more; the alarm ends the process with SIGALRM.
  alarm(10);
  const EglEntryThreadList& list = *lib.threadList;
  if (list.entryCount != 0 || list.head != nullptr || list.tail != nullptr || list.freeGroups != nullptr) {
    Fail("the thread list does not describe an empty list");
  }

  // From this thread (registered before exit) and from a new one.
  if (lib.getError() != lib.expected) Fail("eglGetError on the exiting thread");
  std::thread late([&] {
    if (lib.getError() != lib.expected) Fail("eglGetError on a new thread");
    lib.releaseThread();
    if (lib.getError() != lib.expected) Fail("eglGetError after eglReleaseThread");
  });
  late.join();

  // With the entry lock held by another thread, calls must still return.
  std::atomic<int> step{0};
  std::thread holder([&] {
    pthread_mutex_lock(&lib.entryLock->osMutex);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    pthread_mutex_unlock(&lib.entryLock->osMutex);
  });
  while (step.load() != 1) std::this_thread::yield();
  if (lib.getError() != lib.expected) Fail("eglGetError with the lock held elsewhere");
  lib.releaseThread();
  // A fork now: the fork handlers must leave the lock alone on both sides,
  // and the child's calls get the table as it stands.
  const pid_t child = fork();
  if (child == 0) _exit(lib.getError() == lib.expected ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail("a child forked after the teardown");
  }
  step = 2;
  holder.join();

  if (list.entryCount != 0 || list.freeGroups != nullptr) Fail("a call after the teardown used the thread list");
  alarm(0);
  if (g_failures != 0) _exit(3);
}

template <typename T>
T Symbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr) {
    fprintf(stderr, "missing symbol %s\n", name);
    _exit(4);
  }
  return reinterpret_cast<T>(address);
}

// Runs in the death test's child: the process ends with exit(0) while a
// render thread calls, and CallsAfterTeardown reports what went wrong.
[[noreturn]] void ExitWhileCalling(bool withDriver) {
  atexit(CallsAfterTeardown);
  void* library = dlopen(LUM_TESTING_LIBRARY, RTLD_NOW);
  if (library == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    _exit(4);
  }
  g_library.getError = Symbol<EGLint (*)()>(library, "eglGetError");
  g_library.releaseThread = Symbol<EGLBoolean (*)()>(library, "eglReleaseThread");
  g_library.threadList = Symbol<EglEntryThreadList*>(library, "_ZN8EglEntry12s_threadListE");
  g_library.entryLock = Symbol<LumMutex*>(library, "_ZN8EglEntry15s_eglLumIfMutexE");
  g_library.expected = withDriver ? lum_entry_test::FromBits<EGLint>(lum_entry_test::ResultBits(LumEglSlot_eglGetError))
                                  : EGL_NOT_INITIALIZED;

  if (g_library.getError() != g_library.expected) _exit(5);
  std::atomic<bool> started{false};
  std::thread render([&] {
    for (;;) {
      g_library.getError();
      g_library.releaseThread();
      started = true;
    }
  });
  render.detach();
  while (!started.load()) std::this_thread::yield();
  exit(0);
}

// The child works in the scratch directory (made current here), where the
// test flavour looks for the driver.
TEST(EntryExit, CallsDuringAndAfterTheExitHandlersWithoutDriver) {
  lum_test::ScratchDir dir;
  EXPECT_EXIT(ExitWhileCalling(false), ::testing::ExitedWithCode(0), "");
}

TEST(EntryExit, CallsDuringAndAfterTheExitHandlersWithALoadedDriver) {
  lum_test::ScratchDir dir;
  dir.Symlink(LUM_FAKE_DRIVER_FULL, kDriverPath);
  EXPECT_EXIT(ExitWhileCalling(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
