// Whether another thread of this process is really blocked in the kernel,
// from its scheduling state in /proc. A test that wants to show that a wait
// blocks (rather than returning at once) checks this before it releases the
// waiter.
#pragma once

#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace lum_test {

// The thread's state letter ('R' running, 'S' sleeping, ...), or 0 when it
// cannot be read (the thread has ended).
inline char ThreadState(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* file = fopen(path, "r");
  if (file == nullptr) return 0;
  char text[512];
  const size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[length] = '\0';
  // "tid (name) S ...": the name may hold spaces and parentheses.
  const char* end = strrchr(text, ')');
  return end != nullptr && end[1] == ' ' ? end[2] : 0;
}

// True once thread `tid` sleeps in the kernel, and still sleeps a while
// later, without having set `returned`; false as soon as it set `returned`
// (its wait did not block), or after 30 s. Time only bounds the polling, so
// a slow machine makes the check slower, never wrong for a wait that blocks.
inline bool AwaitBlocked(pid_t tid, const std::atomic<bool>& returned) {
  using std::chrono::milliseconds;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (returned.load()) return false;
    if (ThreadState(tid) == 'S') {
      // A wait that does not block would return within this grace.
      std::this_thread::sleep_for(milliseconds(50));
      if (!returned.load() && ThreadState(tid) == 'S') return true;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

}  // namespace lum_test
