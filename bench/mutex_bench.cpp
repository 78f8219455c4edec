// LumMutex Lock plus Unlock against a bare recursive pthread mutex, with the
// ratios printed against their goals from one run.
//
// A driver compiled against lum_mutex.h inlines the gate test, as measured
// by BM_LumMutexGated and BM_LumMutexNotGated; the *Exported variants call
// the library's exports (what a caller gets through dlsym or an older
// header). ClobberMemory makes every iteration load the fields again, as
// real code between two lock pairs would.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lum_mutex.h"

namespace {

class RecursivePthreadMutex {
 public:
  RecursivePthreadMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~RecursivePthreadMutex() { pthread_mutex_destroy(&mutex_); }
  pthread_mutex_t* get() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

void BM_RecursivePthreadMutex(benchmark::State& state) {
  RecursivePthreadMutex mutex;
  for (auto _ : state) {
    pthread_mutex_lock(mutex.get());
    pthread_mutex_unlock(mutex.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RecursivePthreadMutex);

// mode 3: gated with no users counted, so no OS call; mode 2: not gated.
void LumMutexPair(benchmark::State& state, int mode) {
  LumMutex* mutex = LumMutex::Create(LumMutexLevelEntry, mode);
  if (mutex == nullptr) {
    state.SkipWithError("LumMutex::Create failed");
    return;
  }
  for (auto _ : state) {
    mutex->Lock();
    mutex->Unlock();
    benchmark::ClobberMemory();
  }
  mutex->Destroy();
}

// The same pair through the exported functions: the member pointers are
// hidden from the optimiser so the calls cannot be inlined.
void LumMutexPairExported(benchmark::State& state, int mode) {
  LumMutex* mutex = LumMutex::Create(LumMutexLevelEntry, mode);
  if (mutex == nullptr) {
    state.SkipWithError("LumMutex::Create failed");
    return;
  }
  void (LumMutex::*lock)() = &LumMutex::Lock;
  void (LumMutex::*unlock)() = &LumMutex::Unlock;
  benchmark::DoNotOptimize(lock);
  benchmark::DoNotOptimize(unlock);
  for (auto _ : state) {
    (mutex->*lock)();
    (mutex->*unlock)();
    benchmark::ClobberMemory();
  }
  mutex->Destroy();
}

void BM_LumMutexGated(benchmark::State& state) { LumMutexPair(state, 3); }
BENCHMARK(BM_LumMutexGated);

void BM_LumMutexNotGated(benchmark::State& state) { LumMutexPair(state, 2); }
BENCHMARK(BM_LumMutexNotGated);

void BM_LumMutexGatedExported(benchmark::State& state) { LumMutexPairExported(state, 3); }
BENCHMARK(BM_LumMutexGatedExported);

void BM_LumMutexNotGatedExported(benchmark::State& state) { LumMutexPairExported(state, 2); }
BENCHMARK(BM_LumMutexNotGatedExported);

// Keeps the console output and remembers each benchmark's time per
// iteration: the median when repetitions are asked for, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedRealTime();
      } else if (!run.error_occurred) {
        singles_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time of `name`, or a negative value when it did not run.
  double TimeOf(const std::string& name) const {
    auto median = medians_.find(name);
    if (median != medians_.end()) return median->second;
    auto single = singles_.find(name);
    return single != singles_.end() ? single->second : -1.0;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

// Prints `numerator / denominator` and whether it meets `limit` (at least, or
// at most; none when `limit` is 0).
void PrintRatio(const RatioReporter& reporter, const char* label, const std::string& numerator,
                const std::string& denominator, double limit, bool atLeast) {
  const double top = reporter.TimeOf(numerator);
  const double bottom = reporter.TimeOf(denominator);
  if (top <= 0.0 || bottom <= 0.0) {
    std::printf("%-64s not measured in this run\n", label);
    return;
  }
  const double ratio = top / bottom;
  if (limit == 0.0) {
    std::printf("%-64s %6.2f\n", label, ratio);
    return;
  }
  const bool met = atLeast ? ratio >= limit : ratio <= limit;
  std::printf("%-64s %6.2f  (goal %s %.2f)  %s\n", label, ratio, atLeast ? "at least" : "at most", limit,
              met ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  // Medians of interleaved repetitions unless the command line says
  // otherwise (later flags win): a single pass of each is easily skewed by
  // a busy machine, and that skew lands on one side of a ratio.
  std::vector<char*> args(argv, argv + argc);
  static char kRepetitions[] = "--benchmark_repetitions=5";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  static char kAggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {kRepetitions, kInterleave, kAggregatesOnly});
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nRatios (same run):\n");
  PrintRatio(reporter, "recursive pthread / LumMutex gated (times cheaper)", "BM_RecursivePthreadMutex",
             "BM_LumMutexGated", 10.0, /*atLeast=*/true);
  PrintRatio(reporter, "LumMutex not gated / recursive pthread (times the cost)", "BM_LumMutexNotGated",
             "BM_RecursivePthreadMutex", 1.1, /*atLeast=*/false);
  PrintRatio(reporter, "recursive pthread / gated through the exports", "BM_RecursivePthreadMutex",
             "BM_LumMutexGatedExported", 0.0, /*atLeast=*/true);
  PrintRatio(reporter, "not gated through the exports / recursive pthread", "BM_LumMutexNotGatedExported",
             "BM_RecursivePthreadMutex", 0.0, /*atLeast=*/false);
  return 0;
}
