/*
 * Hands task indices to threads from one shared counter and puts the tasks' output on a stream in
 * index order. A part collects its writes in memory until they would pass kHeld or it is closed,
 * then blocks until head_ reaches its index, and from then on writes straight through. Closing a
 * part moves head_ on, so a part left open holds up those after it. lock_ guards head_; the stream
 * and header_ belong to the part whose turn it is.
 */
#include "tools/lum-binlog/jobs.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace lumlog {

unsigned JobCount(unsigned asked, size_t tasks) {
  unsigned n = asked;
  if (n == 0) {
    cpu_set_t cpus;
    n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? unsigned(CPU_COUNT(&cpus)) : 1;
  }
  // 8 threads asked for 3 tasks give 3. No tasks still give 1, as RunTasks fills workers[0]
  // whatever the count.
  return unsigned(std::max<size_t>(1, std::min<size_t>({n, tasks, 1024})));
}

void RunTasks(size_t n, unsigned jobs, const std::function<void(size_t, unsigned)>& task) {
  struct Shared {
    std::atomic<size_t> next{0};
    size_t n;
    const std::function<void(size_t, unsigned)>* task;
  } shared{{0}, n, &task};
  struct Worker {
    Shared* shared;
    unsigned thread;
  };
  auto loop = [](void* arg) -> void* {
    const Worker& w = *static_cast<Worker*>(arg);
    for (size_t i; (i = w.shared->next.fetch_add(1)) < w.shared->n;) (*w.shared->task)(i, w.thread);
    return nullptr;
  };
  // Sized once, since the threads keep pointers to its elements.
  std::vector<Worker> workers(jobs);
  std::vector<pthread_t> threads;
  for (unsigned t = 1; t < jobs; ++t) {
    workers[t] = {&shared, t};
    pthread_t id;
    // (pthread, not std::thread: a thread that cannot be made is one fewer,
    // not an exception.)
    if (pthread_create(&id, nullptr, loop, &workers[t]) == 0) threads.push_back(id);
  }
  workers[0] = {&shared, 0};
  // The calling thread works too, so every task runs even when no thread could be made.
  loop(&workers[0]);
  for (pthread_t id : threads) pthread_join(id, nullptr);
}

void OrderedOutput::WaitTurn(size_t index) {
  std::unique_lock<std::mutex> hold(lock_);
  next_.wait(hold, [&] { return head_ == index; });
}

bool OrderedOutput::Send(const char* data, size_t n) {
  if (n && fwrite(data, 1, n, f_) != n) ok_ = false;
  return ok_;
}

// Waits for the earlier parts, then sends what is held.
void OrderedOutput::Part::TakeTurn() {
  to_.WaitTurn(index_);
  turn_ = true;
  std::string_view held = held_;
  // If the part before ended in table "a,b" and this one starts with the same header, the repeated
  // line is dropped.
  if (first_ && !first_->empty() && !to_.header_.empty()) {
    if (to_.header_ == *first_ && held.substr(0, first_->size()) == *first_) held.remove_prefix(first_->size());
    else to_.Send("\n", 1);
  }
  to_.Send(held.data(), held.size());
  std::string().swap(held_);
}

bool OrderedOutput::Part::Write(const char* data, size_t n) {
  if (!turn_) {
    if (held_.size() + n <= kHeld) {
      held_.append(data, n);
      return true;
    }
    TakeTurn();
  }
  return to_.Send(data, n);
}

void OrderedOutput::Part::Close() {
  if (closed_) return;
  closed_ = true;
  // The flush may itself take the turn through Write, so turn_ is tested after it.
  out_.Flush();
  if (!turn_) TakeTurn();
  if (!last_.empty()) to_.header_ = last_;
  fflush(to_.f_);
  if (errors_ && !errors_->empty()) fputs(errors_->c_str(), stderr);
  {
    std::lock_guard<std::mutex> hold(to_.lock_);
    ++to_.head_;
  }
  // Waiting parts wait for different indices, so waking just one could miss the next.
  to_.next_.notify_all();
}

}  // namespace lumlog
