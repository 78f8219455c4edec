/*
 * Lets a reader carry on past the end of a file that is still growing. When read returns 0,
 * FollowSource::Read hands over to Follower::Wait, which checks the file's size every 50 ms and
 * has the read tried again once there is more. The signal handler only sets a flag that both loops
 * test.
 */
#include "tools/lum-binlog/follow.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>

namespace lumlog {
namespace {

volatile sig_atomic_t g_stop = 0;

void OnStop(int sig) {
  g_stop = 1;
  signal(sig, SIG_DFL);
}

constexpr int kPollMs = 50;

}  // namespace

void CatchStopSignals() {
  struct sigaction sa = {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read or poll returns
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool StopRequested() { return g_stop != 0; }

bool Follower::Wait() {
  if (beforeWait) beforeWait();
  // Taken anew in each wait, so growth starts the idle limit over.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (StopRequested()) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t read = lseek(fd_, 0, SEEK_CUR);
    if (read >= 0 && st.st_size > read) return true;
    if (idle_ > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= idle_)
      return false;
    if (pause) {
      if (!pause(kPollMs)) return false;
    } else {
      poll(nullptr, 0, kPollMs);
    }
  }
}

ssize_t FollowSource::Read(uint8_t* buf, size_t n) {
  for (;;) {
    const ssize_t got = read(fd_, buf, n);
    if (got < 0 && errno == EINTR && !StopRequested()) continue;
    if (got != 0 || !follower_->Wait()) return got;
  }
}

}  // namespace lumlog
