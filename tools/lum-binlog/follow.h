// Reading a log that is still being written (--follow, top): the wait at the
// end of the data, and SIGINT/SIGTERM as a request to stop and print what
// was read rather than the end of the process.
#pragma once

#include <functional>

#include "tools/lum-binlog/reader/binlog_reader.h"

namespace lumlog {

// From now on SIGINT and SIGTERM only set the stop request (the first one;
// a second one ends the process as usual, for a reader that does not stop).
void CatchStopSignals();
bool StopRequested();

// What a following reader calls at the end of the data (Reader::Follow).
// Waits until the file grows past what the descriptor has read, and says
// whether to read on: not once a stop is requested, nor after `idleSeconds`
// (0: no limit) without growth; for a pipe or a terminal, whose end is
// final, not at all.
class Follower {
 public:
  Follower(int fd, double idleSeconds) : fd_(fd), idle_(idleSeconds) {}
  // Called once at the start of each wait (to flush what was printed).
  std::function<void()> beforeWait;
  // Waits up to `ms` milliseconds; false stops the wait. By default it
  // sleeps; top handles keys and redraws here.
  std::function<bool(int ms)> pause;

  bool Wait();

 private:
  int fd_;
  double idle_;
};

// read(2) on a file that is still being written: at the end of the data,
// Read waits with the follower for more instead of returning 0, until the
// follower gives up; the reader then takes what it has for the end.
class FollowSource : public ByteSource {
 public:
  FollowSource(int fd, Follower* follower) : fd_(fd), follower_(follower) {}
  ssize_t Read(uint8_t* buf, size_t n) override;

 private:
  int fd_;
  Follower* follower_;
};

}  // namespace lumlog
