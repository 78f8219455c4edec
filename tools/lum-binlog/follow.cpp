/*
 * Reads a log while it grows. FollowSource reads the descriptor and, when a regular file gives
 * nothing, lets Follower::Wait compare the file's size with the descriptor's position until there
 * is more; for other descriptors Readable polls before the read. Both waits look at the signal
 * handler's flag on each round.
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

// This type can be written in a signal handler without a lock, and volatile makes the loops load
// it again on each round.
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
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (StopRequested()) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The descriptor's own position says how much was read: at 400 in a file of 500 bytes, 100 are
    // left to read.
    const off_t read = lseek(fd_, 0, SEEK_CUR);
    if (read >= 0 && st.st_size > read) return true;
    if (read >= 0 && st.st_size < read) {
      changed_ = "error at " + OffsetText(uint64_t(st.st_size)) + ": the file was truncated to " +
                 std::to_string(st.st_size) + " bytes while it was followed (it had been read to " +
                 OffsetText(uint64_t(read)) + "); the follow ends";
      return false;
    }
    // Growth is tested before replacement, so what the old file still holds is read before a new
    // file at its name ends the follow.
    struct stat now;
    if (!path.empty() && stat(path.c_str(), &now) == 0 && (now.st_ino != st.st_ino || now.st_dev != st.st_dev)) {
      changed_ = "error at " + OffsetText(uint64_t(read)) +
                 ": another file took the name while it was followed (replaced); the follow ends";
      return false;
    }
    // The clock starts anew with each call, so the limit counts quiet time, not the length of the
    // follow.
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

bool Follower::Readable() {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (StopRequested()) return false;
    struct pollfd p = {fd_, POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // read says what it is
    if (idle_ > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= idle_)
      return false;
  }
}

FollowSource::FollowSource(int fd, Follower* follower) : fd_(fd), follower_(follower) {
  struct stat st;
  regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

ssize_t FollowSource::Read(uint8_t* buf, size_t n) {
  // A pipe's read blocks while its writer is quiet: waited for here, so
  // that --idle and a stop end it as they end a file's.
  if (!regular_ && !follower_->Readable()) return 0;
  for (;;) {
    const ssize_t got = read(fd_, buf, n);
    if (got < 0 && errno == EINTR && !StopRequested()) continue;
    if (got != 0 || !follower_->Wait()) return got;
  }
}

ssize_t FollowSource::ReadNow(uint8_t* buf, size_t n) {
  if (!regular_) {
    struct pollfd p = {fd_, POLLIN, 0};
    // A zero timeout makes this a mere look: with nothing to read yet, 0 is returned instead of
    // blocking.
    if (poll(&p, 1, 0) == 0) return 0;
  }
  for (;;) {
    const ssize_t got = read(fd_, buf, n);
    if (got < 0 && errno == EINTR && !StopRequested()) continue;
    return got;
  }
}

}  // namespace lumlog
