// Identity in a process that loads the shipped library with dlopen while it
// already runs threads: the thread-local cache is then allocated lazily per
// thread and the fork handler is registered late, and unloading the library
// must take the handler with it. This program does not link the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/os/fork_child.h"

namespace {

using namespace lum_test;

TEST(ProcessIdentityDlopen, LibraryLoadedLater) {
  std::promise<void> loaded;
  std::shared_future<void> go = loaded.get_future().share();
  IdFunction pid = nullptr;
  IdFunction tid = nullptr;
  int32_t earlyThreadTid = 0;
  pid_t earlyThreadKernelTid = 0;
  std::thread early([&] {  // started before the library is loaded
    go.wait();
    if (tid == nullptr) return;
    earlyThreadTid = tid();
    earlyThreadKernelTid = KernelTid();
  });

  void* library = dlopen(LUM_SHIPPED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr) {
    pid = reinterpret_cast<IdFunction>(dlsym(library, "_ZN10LumOsUtils12GetProcessIDEv"));
    tid = reinterpret_cast<IdFunction>(dlsym(library, "_ZN10LumOsUtils11GetThreadIDEv"));
  }
  loaded.set_value();
  early.join();
  ASSERT_NE(library, nullptr) << dlerror();
  ASSERT_NE(pid, nullptr);
  ASSERT_NE(tid, nullptr);

  EXPECT_EQ(earlyThreadTid, earlyThreadKernelTid);
  EXPECT_EQ(pid(), KernelPid());
  EXPECT_EQ(tid(), KernelTid());
  const pid_t parent = KernelPid();
  EXPECT_EQ(InChild([&] { return CheckChildIds(pid, tid, parent); }), kChildOk);

  // A fork after unloading must not call into the unmapped handler.
  EXPECT_EQ(dlclose(library), 0);
  EXPECT_EQ(dlopen(LUM_SHIPPED_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  EXPECT_EQ(InChild([] { return kChildOk; }), kChildOk);
}

}  // namespace
