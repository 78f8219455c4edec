// A thread cancelled while its frame goes to the kernel: the write that
// hands the frame over is no cancellation point, so the thread lets the
// log's staging area go before it ends, and the other threads' records
// still reach the log.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "tests/binlog/bin_log_fixture.h"

namespace lum_test {
namespace {

struct Writer {
  LumBinLog* log;
  std::atomic<bool> handingOver{false};
};

void* WriteAFrame(void* argument) {
  auto* writer = static_cast<Writer*>(argument);
  writer->log->DrawArrays(1, 2, 3, 4);
  writer->handingOver.store(true);
  writer->log->EndFrame(1);  // blocks: the pipe is full
  for (;;) {
    pthread_testcancel();
    poll(nullptr, 0, 1);
  }
  return nullptr;
}

// Everything runs in a child, so that a record that waits for ever is seen
// as a child that does not end.
TEST_F(BinLogTest, AThreadCancelledInTheFramesWriteLeavesTheLogUsable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LumBinLog* log = Open();
    if (log == nullptr) _exit(2);
    // The log's stream swapped for a full pipe, so that the hand-over
    // blocks in the kernel.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) _exit(2);
    (void)fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    (void)fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    static const char kFill[4096] = {};
    while (write(pipeEnds[1], kFill, sizeof kFill) > 0 || errno == EINTR) {
    }
    (void)fcntl(pipeEnds[1], F_SETFL, 0);
    FILE* real = log->file;
    log->file = fdopen(pipeEnds[1], "wb");
    if (log->file == nullptr) _exit(2);
    setvbuf(log->file, nullptr, _IONBF, 0);

    Writer writer{log};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, WriteAFrame, &writer) != 0) _exit(2);
    while (!writer.handingOver.load()) poll(nullptr, 0, 1);
    poll(nullptr, 0, 100);  // in the write by now
    pthread_cancel(thread);
    poll(nullptr, 0, 50);
    // The pipe drained: a write still waiting goes through and the thread
    // ends at its next cancellation point.
    (void)fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    char sink[4096];
    for (int round = 0; round < 200; ++round) {
      while (read(pipeEnds[0], sink, sizeof sink) > 0) {
      }
      poll(nullptr, 0, 1);
    }
    pthread_join(thread, nullptr);

    fclose(log->file);
    log->file = real;
    log->Flush(2);  // waits for ever if the area was left held
    log->Destroy(&context_);
    _exit(0);
  }
  int status = 0;
  pid_t done = 0;
  for (int waited = 0; waited < 10000 && done == 0; waited += 10) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) poll(nullptr, 0, 10);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "a record after a thread was cancelled in the frame's write waited for ever";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lum_test
