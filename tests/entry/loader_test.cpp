// The loader: table states, "InitLum" and "InitLumProfile", thread
// registration and release. Every case runs in a process of its own, so the
// library's load state starts fresh.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lum_debug.h"
#include "lum_egl_entry.h"
#include "lum_memory.h"
#include "tests/entry/driver_dir.h"
#include "tests/entry/entry_patterns.h"
#include "tests/entry/worker_thread.h"
#include "tests/support/capture_fd.h"
#include "tests/support/fault_injection.h"

namespace lum_entry_test {
namespace {

const EGLDisplay kDisplay = reinterpret_cast<EGLDisplay>(0x1234);
const EGLSurface kSurface = reinterpret_cast<EGLSurface>(0x5678);

template <typename T>
T DriverResult(uint32_t slot) {
  return FromBits<T>(ResultBits(slot));
}

bool TableIsZero() {
  static const unsigned char zero[sizeof(LumEglInterface)] = {};
  return memcmp(&EglEntry::s_eglLumIf, zero, sizeof(zero)) == 0;
}

void* ThreadValue(pid_t tid) { return reinterpret_cast<void*>(static_cast<intptr_t>(tid)); }
pid_t KernelThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int CountLinesWith(const std::string& text, const std::string& needle) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

TEST(EntryLoader, StaticInitialisationMakesOnlyTheLockAndTheList) {
  EXPECT_TRUE(TableIsZero());
  EXPECT_EQ(EglEntry::s_hModule, nullptr);
  EXPECT_EQ(EglEntry::s_processId, 0);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 0u);
  EXPECT_EQ(EglEntry::s_threadList.head, nullptr);
  EXPECT_EQ(EglEntry::s_eglLumIfMutex.level, LumMutexLevelEntry);
  EXPECT_EQ(EglEntry::s_eglLumIfMutex.mutexFlags & LumMutexFlagGated, 0);
  EXPECT_NE(EglEntry::s_eglLumIfMutex.mutexFlags & LumMutexFlagOsMutexReady, 0);
  EXPECT_EQ(Recorder().constructed.load(), 0);
}

TEST(EntryLoader, FirstCallSetsTheSizeWordBeforeInitLumAndLoadsOnce) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  FakeDriverRecorder& recorder = Recorder();

  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.sizeWordAtInitLum.load(), 616u);
  EXPECT_EQ(recorder.tableAtInitLum.load(), reinterpret_cast<uintptr_t>(&EglEntry::s_eglLumIf));
  EXPECT_NE(EglEntry::s_hModule, nullptr);
  EXPECT_EQ(EglEntry::s_eglLumIf.size, 616u);
  EXPECT_EQ(EglEntry::s_eglLumIf.zero, 0u);

  EXPECT_EQ(EglEntry::getEglLumIfFuncs(), &EglEntry::s_eglLumIf);
  EXPECT_EQ(eglSwapBuffers(kDisplay, kSurface), DriverResult<EGLBoolean>(LumEglSlot_eglSwapBuffers));
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.constructed.load(), 1);
}

// Every call without a driver maps again (the linker's message is printed at
// each attempt with the OS group on), registers the thread and records the
// process; a driver that appears later is loaded by the next call, but
// "InitLumProfile" does not run, since this process was already seen.
TEST(EntryLoader, WithoutDriverEveryCallTriesAgain) {
  DriverDir dir;
  g_lumDbgInfo.groupMask = LumDebugGroupOs;
  lum_test::CaptureFd capture;
  EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
  EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), EGL_NO_DISPLAY);
  EXPECT_EQ(EglEntry::getEglLumIfFuncs(), &EglEntry::s_eglLumIf);
  const std::string printed = capture.Finish();
  g_lumDbgInfo.groupMask = 0;
  EXPECT_EQ(CountLinesWith(printed, "libLUMGLESv2_talven.so"), 3) << printed;

  EXPECT_TRUE(TableIsZero());
  EXPECT_EQ(EglEntry::s_hModule, nullptr);
  EXPECT_EQ(EglEntry::s_processId, getpid());
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);

  dir.Install(LUM_FAKE_DRIVER_FULL);
  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(Recorder().initLumCalls.load(), 1);
  EXPECT_EQ(Recorder().initLumProfileCalls.load(), 0);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
}

TEST(EntryLoader, WithoutInitLumTheTableStaysUnloadedAndTheLibraryMapped) {
  DriverDir dir(LUM_FAKE_DRIVER_NO_INIT);
  EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
  EXPECT_EQ(EglSubDriverHelperAllocateMemory(1, 2, 3, 4, 5), EGL_SUCCESS);
  EXPECT_TRUE(TableIsZero());
  EXPECT_NE(EglEntry::s_hModule, nullptr);
  EXPECT_EQ(Recorder().mapped.load(), 1);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
}

// The loading call gets no table (the fallback, though "InitLum" filled the
// slots) and is not registered; the next call does not load again, runs
// "InitLumProfile" (no process was recorded), registers and gets the table
// as "InitLum" left it.
TEST(EntryLoader, FailedInitLumGivesTheFallbackOnceThenTheTableAsLeft) {
  DriverDir dir(LUM_FAKE_DRIVER_INIT_FAILS);
  FakeDriverRecorder& recorder = Recorder();

  EXPECT_EQ(eglImageAcquireInternal(1, 2, 3), EGL_BAD_PARAMETER);
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.slotCalls[LumEglSlot_eglImageAcquireInternal].load(), 0u);
  EXPECT_EQ(EglEntry::s_eglLumIf.size, 616u);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 0u);
  EXPECT_EQ(EglEntry::s_processId, 0);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 0);

  EXPECT_EQ(EglEntry::getEglLumIfFuncs(), &EglEntry::s_eglLumIf);
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(recorder.tableAtInitLumProfile.load(), reinterpret_cast<uintptr_t>(&EglEntry::s_eglLumIf));
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
  EXPECT_EQ(EglEntry::s_processId, getpid());

  EXPECT_EQ(eglImageAcquireInternal(1, 2, 3), DriverResult<int32_t>(LumEglSlot_eglImageAcquireInternal));
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
}

// Once at the first call of the process (not again after an unload and a
// new load), and once more at the first call in a forked child.
TEST(EntryLoader, InitLumProfileOncePerProcessAndAgainInAForkedChild) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  FakeDriverRecorder& recorder = Recorder();
  const uintptr_t table = reinterpret_cast<uintptr_t>(&EglEntry::s_eglLumIf);

  eglGetError();
  eglGetError();
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(recorder.tableAtInitLumProfile.load(), table);
  EXPECT_EQ(recorder.processAtInitLumProfile.load(), getpid());

  eglReleaseThread();
  EXPECT_EQ(recorder.mapped.load(), 0);
  eglGetError();
  EXPECT_EQ(recorder.initLumCalls.load(), 2);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The calling thread holds a fast-path mark of the parent's process.
    int failures = 0;
    if (eglGetError() != DriverResult<EGLint>(LumEglSlot_eglGetError)) failures |= 1;
    if (recorder.initLumProfileCalls.load() != 2) failures |= 2;
    if (recorder.processAtInitLumProfile.load() != getpid()) failures |= 4;
    if (recorder.tableAtInitLumProfile.load() != table) failures |= 8;
    if (EglEntry::s_processId != getpid()) failures |= 16;
    if (EglEntry::s_threadList.Search(ThreadValue(KernelThreadId())) == nullptr) failures |= 32;
    eglGetError();
    if (recorder.initLumProfileCalls.load() != 2 || recorder.initLumCalls.load() != 2) failures |= 64;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
}

TEST(EntryLoader, WithoutInitLumProfileTheLoadStillCompletes) {
  DriverDir dir(LUM_FAKE_DRIVER_NO_PROFILE);
  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(EglEntry::s_processId, getpid());
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
}

// Two threads register two IDs; when both have released, the driver is
// unmapped and all 616 bytes are zero (the handle is kept); the next call
// loads again and runs "InitLum" again, but not "InitLumProfile".
TEST(EntryLoader, TwoThreadsReleaseThenTheNextCallLoadsAgain) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  FakeDriverRecorder& recorder = Recorder();
  WorkerThread first;
  WorkerThread second;
  pid_t firstId = 0;
  pid_t secondId = 0;
  first.Run([&] {
    firstId = KernelThreadId();
    eglGetError();
  });
  second.Run([&] {
    secondId = KernelThreadId();
    eglSwapBuffers(kDisplay, kSurface);
  });
  ASSERT_EQ(EglEntry::s_threadList.entryCount, 2u);
  EXPECT_EQ(EglEntry::s_threadList.head->data, ThreadValue(firstId));
  EXPECT_EQ(EglEntry::s_threadList.tail->data, ThreadValue(secondId));

  first.Run([] { EXPECT_EQ(eglReleaseThread(), DriverResult<EGLBoolean>(LumEglSlot_eglReleaseThread)); });
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
  EXPECT_EQ(EglEntry::s_eglLumIf.size, 616u);
  EXPECT_EQ(recorder.mapped.load(), 1);

  void* const module = EglEntry::s_hModule;
  second.Run([] { eglReleaseThread(); });
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 0u);
  EXPECT_TRUE(TableIsZero());
  EXPECT_EQ(recorder.mapped.load(), 0);
  EXPECT_EQ(EglEntry::s_hModule, module);
  EXPECT_EQ(EglEntry::s_processId, getpid());

  // The first worker released: it must take the locked path and load again.
  first.Run([] { EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError)); });
  EXPECT_EQ(recorder.initLumCalls.load(), 2);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
}

// A thread is registered once however often it calls, and a helper call
// registers a thread exactly as an EGL call does.
TEST(EntryLoader, RepeatedCallsRegisterAThreadOnce) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  for (int i = 0; i < 10; ++i) eglGetError();
  ASSERT_EQ(EglEntry::s_threadList.entryCount, 1u);
  EXPECT_EQ(EglEntry::s_threadList.head->data, ThreadValue(KernelThreadId()));

  WorkerThread helperCaller;
  helperCaller.Run([] {
    for (int i = 0; i < 10; ++i) EglSubDriverHelperFlush();
  });
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 2u);
}

TEST(EntryLoader, ReleaseFromAnUnregisteredThreadChangesNothing) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  eglGetError();
  WorkerThread stranger;
  stranger.Run([] { EglEntry::releaseEglLumIfThread(); });
  ASSERT_EQ(EglEntry::s_threadList.entryCount, 1u);
  EXPECT_EQ(EglEntry::s_threadList.head->data, ThreadValue(KernelThreadId()));
  EXPECT_EQ(EglEntry::s_eglLumIf.size, 616u);
  EXPECT_EQ(Recorder().mapped.load(), 1);
  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
}

// The handle is kept after the unmap; a further release with nobody
// registered must not close it a second time (here the test holds a
// reference of its own, which a second close would take away).
TEST(EntryLoader, ReleaseWithNobodyRegisteredDoesNotCloseTheDriverTwice) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  eglGetError();
  void* const ownReference = dlopen(LUM_FAKE_DRIVER_FULL, RTLD_NOW);
  ASSERT_NE(ownReference, nullptr);

  eglReleaseThread();
  EXPECT_TRUE(TableIsZero());
  EglEntry::releaseEglLumIfThread();
  EglEntry::releaseEglLumIfThread();
  EXPECT_EQ(Recorder().mapped.load(), 1);
  EXPECT_EQ(Recorder().destructed.load(), 0);

  dlclose(ownReference);
  EXPECT_EQ(Recorder().mapped.load(), 0);
}

// A thread whose registration failed still gets the table, but it holds
// nothing: when the registered threads leave, the driver is unloaded under
// it, and its next call must load again rather than use the cleared table.
TEST(EntryLoader, AThreadWhoseRegistrationFailedIsNotTreatedAsRegistered) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  {
    lum_test::ScopedFault noHeap(lum_platform::Fault::kHeapAlloc, 0, 1000);
    EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  }
  ASSERT_EQ(EglEntry::s_threadList.entryCount, 0u);

  WorkerThread other;
  other.Run([] {
    eglGetError();
    eglReleaseThread();
  });
  EXPECT_EQ(Recorder().mapped.load(), 0);

  EXPECT_EQ(eglGetError(), DriverResult<EGLint>(LumEglSlot_eglGetError));
  EXPECT_EQ(Recorder().initLumCalls.load(), 2);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 1u);
}

// The deleting destructor goes back to LumFree (the heap of LumCalloc) and
// the destructor releases the entries; AddressSanitizer checks both.
TEST(EntryLoader, ThreadListDeletingDestructorReleasesThroughLumFree) {
  void* block = LumCalloc(sizeof(EglEntryThreadList), LumAllocZeroFill, LumMemTypeDefault);
  ASSERT_NE(block, nullptr);
  LumLinkedList* list = new (block) EglEntryThreadList();
  for (intptr_t id = 1; id <= 40; ++id) {
    ASSERT_NE(list->InsertEntryAfterNode(list->tail, reinterpret_cast<void*>(id)), nullptr);
  }
  EXPECT_EQ(list->entryCount, 40u);
  delete list;
}

}  // namespace
}  // namespace lum_entry_test
