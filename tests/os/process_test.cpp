// Process and thread identity, the program's name and the library's own
// file, as the driver sees them through LumOsUtils.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lum_os_utils.h"
#include "tests/os/fork_child.h"

namespace {

using namespace lum_test;

// Feeds both library getters to CheckChildIds, whose codes double as exit statuses. The parent's
// ID is tested first there, so a stale process ID gives kParentPid and not kWrongPid.
int CheckLumIds(pid_t parent) {
  return CheckChildIds(&LumOsUtils::GetProcessID, &LumOsUtils::GetThreadID, parent);
}

TEST(ProcessIdentity, MatchesTheKernelOnEveryThread) {
  EXPECT_EQ(LumOsUtils::GetProcessID(), KernelPid());
  EXPECT_EQ(LumOsUtils::GetThreadID(), KernelTid());

  constexpr int kThreads = 8;
  struct Seen {
    int32_t pid = 0, firstTid = 0, secondTid = 0;
    pid_t kernelTid = 0;
  };
  // Sized before the first thread starts and not resized later, so the reference each thread holds
  // stays valid. Each thread writes its own element only, and the elements are read after the
  // joins, so no lock is needed.
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  for (Seen& s : seen) {
    threads.emplace_back([&s] {
      s.firstTid = LumOsUtils::GetThreadID();
      s.secondTid = LumOsUtils::GetThreadID();
      s.kernelTid = KernelTid();
      s.pid = LumOsUtils::GetProcessID();
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Starts with the calling thread's ID, so 8 threads must leave 9 entries; one value given to two
  // threads would leave fewer.
  std::set<int32_t> distinct{LumOsUtils::GetThreadID()};
  for (const Seen& s : seen) {
    EXPECT_EQ(s.pid, KernelPid());
    EXPECT_EQ(s.firstTid, s.kernelTid);
    EXPECT_EQ(s.secondTid, s.kernelTid);
    distinct.insert(s.firstTid);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads + 1));
}

TEST(ProcessIdentity, ForkedChildrenSeeTheirOwnIdsAtOnce) {
  const pid_t parent = KernelPid();
  const int32_t parentTid = LumOsUtils::GetThreadID();  // cached before the fork
  ASSERT_EQ(LumOsUtils::GetProcessID(), parent);

  EXPECT_EQ(InChild([parent]() -> int {
              const int own = CheckLumIds(parent);
              if (own != kChildOk) return own;
              const pid_t self = KernelPid();
              // Any failure in the grandchild, a signal or a failed fork included, becomes
              // kGrandchildWrong, so the status tells which generation went wrong. `self` takes
              // the parent's role: a grandchild still answering with the child's ID fails.
              return InChild([self]() -> int { return CheckLumIds(self); }) == kChildOk ? kChildOk
                                                                                  : kGrandchildWrong;
            }),
            kChildOk);

  // The parent keeps its own.
  EXPECT_EQ(LumOsUtils::GetProcessID(), parent);
  EXPECT_EQ(LumOsUtils::GetThreadID(), parentTid);
}

TEST(ProcessIdentity, ChildForkedFromASecondaryThread) {
  const pid_t parent = KernelPid();
  int status = -1;
  // fork copies just the calling thread, which becomes the child's main thread. Its thread ID must
  // therefore change from the secondary thread's to the child's process ID.
  std::thread forker([&] {
    LumOsUtils::GetThreadID();  // cache this thread's ID first
    status = InChild([parent] { return CheckLumIds(parent); });
  });
  forker.join();
  EXPECT_EQ(status, kChildOk);
}

TEST(ProcessIdentity, NewThreadOfAForkedChild) {
  const pid_t parent = KernelPid();
  LumOsUtils::GetThreadID();
  EXPECT_EQ(InChild([parent]() -> int {
              const int own = CheckLumIds(parent);
              if (own != kChildOk) return own;
              int32_t threadTid = 0;
              pid_t kernelTid = 0;
              std::thread thread([&] {
                threadTid = LumOsUtils::GetThreadID();
                kernelTid = KernelTid();
              });
              thread.join();
              return threadTid == kernelTid && threadTid != LumOsUtils::GetThreadID()
                         ? kChildOk
                         : kWrongNewThreadTid;
            }),
            kChildOk);
}

// The IDs are cached, as bionic caches them, and refreshed in a child only
// by the fork handler: a child made by the clone system call itself keeps
// the parent's IDs. Deliberate: every call costs one load, as on a device.
TEST(ProcessIdentity, AChildMadeWithoutTheForkHandlersKeepsTheCachedIds) {
  const pid_t parent = KernelPid();
  const int32_t parentTid = LumOsUtils::GetThreadID();
  ASSERT_EQ(LumOsUtils::GetProcessID(), parent);
  // With SIGCHLD alone as flags the child gets its own copy of the address space and waitpid can
  // collect it. The direct call skips the C library's fork, which is what runs registered fork
  // handlers.
  const long child = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (child == 0) {
    const bool stale = LumOsUtils::GetProcessID() == parent && LumOsUtils::GetThreadID() == parentTid;
    // Exit status 0 needs both cached IDs to be the old ones and the kernel to report a new
    // process. _exit keeps the child from running the test program's exit handlers.
    _exit(stale && KernelPid() != parent ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(static_cast<pid_t>(child), &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(ProcessName, IsTheCLibrarysShortName) {
  // Compares addresses, not text: the C library's own string must come back, not a copy.
  EXPECT_EQ(LumOsUtils::GetProcessName(), program_invocation_short_name);
  EXPECT_STREQ(LumOsUtils::GetProcessName(), "process_test");
}

std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) != nullptr ? resolved : std::string("<unresolved>");
}

TEST(ModuleName, NamesTheLibrarysOwnFile) {
  char buffer[PATH_MAX];
  ASSERT_EQ(LumOsUtils::GetModuleName(buffer, sizeof buffer), 1);
  EXPECT_EQ(RealPath(buffer), RealPath(LUM_TESTING_LIBRARY_PATH));
}

TEST(ModuleName, CutsToTheSizeTakenAs32Bits) {
  char path[PATH_MAX];
  ASSERT_EQ(LumOsUtils::GetModuleName(path, sizeof path), 1);
  const std::string full = path;
  ASSERT_GT(full.size(), 8u);

  struct Case {
    const char* name;
    uint64_t size;
    bool untouched;
    std::string expected;
  };
  // Only the low 32 bits of the size count: 2^32 + 8 acts as 8, which leaves 7 characters and the
  // terminator, and 2^32 acts as 0, which writes nothing.
  const Case cases[] = {
      {"EightBytes", 8, false, full.substr(0, 7)},
      {"OneByte", 1, false, ""},
      {"ExactFit", full.size() + 1, false, full},
      {"OneShort", full.size(), false, full.substr(0, full.size() - 1)},
      {"WrapsToEight", (uint64_t{1} << 32) + 8, false, full.substr(0, 7)},
      {"Zero", 0, true, ""},
      {"WrapsToZero", uint64_t{1} << 32, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(full.size() + 16, '#');
    EXPECT_EQ(LumOsUtils::GetModuleName(buffer.data(), c.size), 1);
    if (c.untouched) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));
      continue;
    }
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    // With size 8 the text takes indexes 0 to 6 and the terminator 7, so index 8 must still hold
    // '#'. The 16 spare bytes keep this index inside the buffer for ExactFit too.
    EXPECT_EQ(buffer[c.expected.size() + 1], '#') << "wrote beyond the terminator";
  }
}

}  // namespace
