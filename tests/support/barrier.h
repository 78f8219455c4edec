// A reusable barrier for test threads (std::barrier is C++20): every Wait
// returns once `parties` threads have reached it, and it can be passed again.
#pragma once

#include <condition_variable>
#include <mutex>

namespace lum_test {

class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned generation = generation_;
    if (++waiting_ == parties_) {
      waiting_ = 0;
      ++generation_;
      released_.notify_all();
      return;
    }
    released_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  const int parties_;
  int waiting_ = 0;          // guarded by mutex_
  unsigned generation_ = 0;  // guarded by mutex_
};

}  // namespace lum_test
