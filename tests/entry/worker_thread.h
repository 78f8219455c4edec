// A thread that runs the test's steps on request and stays alive in between,
// so that two workers never share a kernel thread ID (a finished thread's ID
// may be handed to the next one).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lum_entry_test {

class WorkerThread {
 public:
  WorkerThread() : thread_([this] { Loop(); }) {}
  ~WorkerThread() {
    Run(nullptr);
    thread_.join();
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `step` on the worker and waits for it; null ends the worker.
  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> lock(mutex_);
    step_ = std::move(step);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  void Loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return pending_; });
      std::function<void()> step = std::move(step_);
      const bool stop = !step;
      if (step) step();
      pending_ = false;
      changed_.notify_all();
      if (stop) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> step_;  // guarded by mutex_
  bool pending_ = false;        // guarded by mutex_
  std::thread thread_;
};

}  // namespace lum_entry_test
