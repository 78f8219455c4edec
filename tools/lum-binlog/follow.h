// Reading a log that is still being written (--follow, top): the wait at the
// end of the data, and SIGINT/SIGTERM as a request to stop and print what
// was read rather than the end of the process.
#pragma once

#include <functional>
#include <string>

#include "tools/lum-binlog/reader/binlog_reader.h"

namespace lumlog {

// From now on SIGINT and SIGTERM only set the stop request (the first one;
// a second one ends the process as usual, for a reader that does not stop).
void CatchStopSignals();
bool StopRequested();

// What a following reader calls at the end of the data (Reader::Follow).
// Waits until the file grows past what the descriptor has read, and says
// whether to read on: not once a stop is requested, nor after `idleSeconds`
// (0: no limit) without growth, nor once the file is shorter than what was
// read (truncated) or another file has its name (replaced): a follow ends
// there, as the file it read is gone; for a pipe or a terminal, whose end
// is final, not at all.
class Follower {
 public:
  Follower(int fd, double idleSeconds) : fd_(fd), idle_(idleSeconds) {}
  // Called once at the start of each wait (to flush what was printed).
  std::function<void()> beforeWait;
  // Waits up to `ms` milliseconds; false stops the wait. By default it
  // sleeps; top handles keys and redraws here.
  std::function<bool(int ms)> pause;

  // When set: the file's name, so that a file replaced at it (another
  // inode) ends the follow too.
  std::string path;

  bool Wait();
  // For a pipe or a terminal: waits until there is something to read (or
  // its writer went), true then; false at a stop request or after
  // `idleSeconds` without data.
  bool Readable();
  // Why the follow ended when the file changed under it (truncated to
  // less than was read, or replaced); empty otherwise.
  const std::string& changed() const { return changed_; }

 private:
  int fd_;
  double idle_;
  std::string changed_;
};

// read(2) on a file that is still being written: at the end of the data,
// Read waits with the follower for more instead of returning 0, until the
// follower gives up; the reader then takes what it has for the end.
class FollowSource : public ByteSource {
 public:
  FollowSource(int fd, Follower* follower);
  ssize_t Read(uint8_t* buf, size_t n) override;
  ssize_t ReadNow(uint8_t* buf, size_t n) override;

 private:
  int fd_;
  Follower* follower_;
  bool regular_;
};

}  // namespace lumlog
