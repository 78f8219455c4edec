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

#include "bench/bench_support.h"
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
BENCHMARK(BM_RecursivePthreadMutex)->ComputeStatistics("min", lum_bench::Min);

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
BENCHMARK(BM_LumMutexGated)->ComputeStatistics("min", lum_bench::Min);

void BM_LumMutexNotGated(benchmark::State& state) { LumMutexPair(state, 2); }
BENCHMARK(BM_LumMutexNotGated)->ComputeStatistics("min", lum_bench::Min);

void BM_LumMutexGatedExported(benchmark::State& state) { LumMutexPairExported(state, 3); }
BENCHMARK(BM_LumMutexGatedExported)->ComputeStatistics("min", lum_bench::Min);

void BM_LumMutexNotGatedExported(benchmark::State& state) { LumMutexPairExported(state, 2); }
BENCHMARK(BM_LumMutexNotGatedExported)->ComputeStatistics("min", lum_bench::Min);

}  // namespace

int main(int argc, char** argv) {
  lum_bench::BestTimeReporter reporter;
  if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;
  const double pthread = reporter.Nanos("BM_RecursivePthreadMutex");
  lum_bench::Ratios ratios;
  ratios.Add("gated Lock + Unlock: speed-up over a recursive pthread mutex", pthread,
             reporter.Nanos("BM_LumMutexGated"), lum_bench::AtLeast(10.0));
  ratios.Add("not gated Lock + Unlock: time vs a recursive pthread mutex", reporter.Nanos("BM_LumMutexNotGated"),
             pthread, lum_bench::AtMost(1.1));
  ratios.Add("gated, through the exports: speed-up over pthread", pthread,
             reporter.Nanos("BM_LumMutexGatedExported"), lum_bench::Reference());
  ratios.Add("not gated, through the exports: time vs pthread", reporter.Nanos("BM_LumMutexNotGatedExported"),
             pthread, lum_bench::Reference());
  ratios.Print();
  benchmark::Shutdown();
  return 0;
}
