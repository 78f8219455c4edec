// A forked child is another process: its copy of a parent's log never
// writes into the parent's file (the parent's staged records would be
// written twice), and ending that copy never waits, also when a thread of
// the parent held the log's staging area at the moment of the fork.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/binlog/bin_log_fixture.h"

namespace lum_test {
namespace {

// The child's copy of the parent's staged records, and what it records
// itself, stay out of the parent's file.
TEST_F(BinLogTest, AForkedChildNeverWritesIntoItsParentsLog) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  log->DrawArrays(4, 0, 3, 1);  // staged at the fork
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    log->DrawArrays(5, 0, 0, 0);
    log->EndFrame(1);
    log->Destroy(&context_);
    exit(0);  // and the exit-time hand-over
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  log->DrawArrays(4, 1, 3, 1);
  BinLogBytes expected = Expected();
  expected.Begin("DrawArrays").U32(4).U32(0).U32(3).U32(1).End();
  expected.Begin("DrawArrays").U32(4).U32(1).U32(3).U32(1).End();
  EXPECT_TRUE(SameBytes(Close(log), expected.bytes()));
}

// A thread records all the time (into /dev/null, so that nothing grows), so
// that some forks find the area held by it.
TEST_F(BinLogTest, AForkedChildEndsItsCopyOfALogHeldAtTheFork) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  FILE* real = log->file;
  log->file = fopen("/dev/null", "wb");
  ASSERT_NE(log->file, nullptr);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) log->DrawArrays(4, i, 3, 1);
  });
  int hung = 0;
  for (int round = 0; round < 200; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      log->DrawArrays(5, 0, 0, 0);
      log->Destroy(&context_);
      _exit(0);
    }
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 500 && done == 0; ++waited) {
      done = waitpid(child, &status, WNOHANG);
      if (done == 0) poll(nullptr, 0, 1);
    }
    if (done == 0) {
      ++hung;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(hung, 0) << "children that waited for ever to end their copy of the log";
  fclose(log->file);
  log->file = real;
  log->Destroy(&context_);
}

}  // namespace
}  // namespace lum_test
