// Many logs on several threads, with output in the order of the logs
// whatever the number of threads.
//
// Each log is one task; a thread takes the next task in order when it is
// free. A task writes to its own part of the output (OrderedOutput::Part),
// which goes straight to the stream while it is the earliest unfinished
// task and otherwise waits in memory, up to a bound, for the earlier ones
// to finish: memory stays bounded by the threads times the bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "tools/lum-binlog/output.h"

namespace lumlog {

// The threads to use: `asked` (0: one per CPU the process may run on), at
// most one per task.
unsigned JobCount(unsigned asked, size_t tasks);

// Runs task(i, thread) for every i below n on `jobs` threads (the calling
// one among them), i in increasing order of start; thread is 0..jobs-1.
void RunTasks(size_t n, unsigned jobs, const std::function<void(size_t, unsigned)>& task);

class OrderedOutput {
 public:
  static constexpr size_t kHeld = 2u << 20;  // what a part holds before it waits its turn

  explicit OrderedOutput(FILE* f) : f_(f) {}
  bool ok() const { return ok_; }

  // The output of task i: an Output whose flushes go to the stream in order.
  class Part : public Output::Sink {
   public:
    // `errors`: what the task says on standard error, said in its turn too.
    Part(OrderedOutput& to, size_t index, const std::string* errors = nullptr)
        : to_(to), index_(index), errors_(errors), out_(this) {}
    ~Part() override { Close(); }
    Output& out() { return out_; }
    // Everything written goes out once the earlier parts are out; later
    // parts may then go.
    void Close();
    // CSV: the part starts with the header line `*first` (known once the
    // part writes) and ends in the table of header `last`. A table that
    // goes on from the part before keeps one header; a new one starts after
    // an empty line, as within a log.
    void Table(const std::string* first) { first_ = first; }
    void TableEnds(std::string last) { last_ = std::move(last); }
    bool Write(const char* data, size_t n) override;

   private:
    OrderedOutput& to_;
    size_t index_;
    const std::string* errors_;
    bool turn_ = false;   // every earlier part is out: writes go straight on
    bool closed_ = false;
    std::string held_;
    const std::string* first_ = nullptr;
    std::string last_;
    void TakeTurn();
    Output out_;
  };

 private:
  void WaitTurn(size_t index);
  bool Send(const char* data, size_t n);
  FILE* f_;
  std::mutex lock_;
  std::condition_variable next_;
  size_t head_ = 0;  // the part whose turn it is
  std::string header_;  // of the table the parts so far ended in (the head's to use)
  bool ok_ = true;
};

}  // namespace lumlog
