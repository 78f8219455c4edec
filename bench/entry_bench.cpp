// The cost of a forwarding export whose slot returns at once.
//
// There is no driver at /vendor on a host, so this benchmark links the test
// flavour of the library and puts a fake driver (built to return at once and
// record nothing) at the driver path inside a scratch directory.
//
// Measured in the same run, each for 1, 2, 4 and 8 threads:
//  - Export: eglGetError through this library's export to the driver's slot;
//  - DirectIndirectCall: the same slot function called through a pointer;
//  - PltPlusTable: a call through a PLT entry into a small library that calls
//    the same slot function through a table (the floor for any export);
//  - LockedPath: the loader's algorithm taken literally (entry lock, process
//    ID, search of the thread list, unlock, call), rebuilt here from the
//    runtime's LumMutex and LumLinkedList, to show what the fast path saves;
//  - SystemEglGetError: the system EGL's eglGetError, loaded with dlopen.
// Time is wall time per call and thread; items/s is the total throughput.
// Goals: Export within 2.5x of PltPlusTable on one thread, and Export with 8
// threads at least 6x the throughput of one.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "bench/bench_support.h"
#include "lum_egl_entry.h"
#include "lum_linked_list.h"
#include "lum_mutex.h"
#include "lum_os_utils.h"

extern "C" void LumBenchFloorSetTarget(int32_t (*target)());
extern "C" int32_t LumBenchFloorCall();

namespace {

constexpr char kDriverDirectory[] = "vendor/lib64/egl";
constexpr char kDriverPath[] = "vendor/lib64/egl/libLUMGLESv2_talven.so";

EGLint (*g_slot)();     // the driver's eglGetError, once loaded
int32_t g_mainThread;   // registered for the whole run, so the driver stays loaded

void BM_Export(benchmark::State& state) {
  eglGetError();  // registers this thread outside the timed loop
  for (auto _ : state) benchmark::DoNotOptimize(eglGetError());
  state.SetItemsProcessed(state.iterations());
  // The one-thread run happens on the main thread, which must stay.
  if (LumOsUtils::GetThreadID() != g_mainThread) eglReleaseThread();
}
BENCHMARK(BM_Export)->ComputeStatistics("min", lum_bench::Min)->ThreadRange(1, 8)->UseRealTime();

void BM_DirectIndirectCall(benchmark::State& state) {
  EGLint (*slot)() = g_slot;
  for (auto _ : state) {
    benchmark::DoNotOptimize(slot);
    benchmark::DoNotOptimize(slot());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectIndirectCall)->ComputeStatistics("min", lum_bench::Min)->ThreadRange(1, 8)->UseRealTime();

void BM_PltPlusTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LumBenchFloorCall());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PltPlusTable)->ComputeStatistics("min", lum_bench::Min)->ThreadRange(1, 8)->UseRealTime();

LumMutex g_lockedPathMutex(LumMutexLevelEntry, 0);
LumLinkedList* g_lockedPathThreads;  // guarded by g_lockedPathMutex
int32_t g_lockedPathProcess;         // guarded by g_lockedPathMutex

void BM_LockedPath(benchmark::State& state) {
  void* const self = reinterpret_cast<void*>(static_cast<intptr_t>(LumOsUtils::GetThreadID()));
  g_lockedPathMutex.Lock();
  g_lockedPathThreads->InsertEntryAfterNode(g_lockedPathThreads->tail, self);
  g_lockedPathMutex.Unlock();
  EGLint (*slot)() = g_slot;
  for (auto _ : state) {
    g_lockedPathMutex.Lock();
    if (LumOsUtils::GetProcessID() != g_lockedPathProcess) g_lockedPathProcess = LumOsUtils::GetProcessID();
    benchmark::DoNotOptimize(g_lockedPathThreads->Search(self));
    g_lockedPathMutex.Unlock();
    benchmark::DoNotOptimize(slot);
    benchmark::DoNotOptimize(slot());
  }
  state.SetItemsProcessed(state.iterations());
  g_lockedPathMutex.Lock();
  g_lockedPathThreads->SearchAndRemove(self);
  g_lockedPathMutex.Unlock();
}
BENCHMARK(BM_LockedPath)->ComputeStatistics("min", lum_bench::Min)->ThreadRange(1, 8)->UseRealTime();

EGLint (*g_systemEglGetError)();

void BM_SystemEglGetError(benchmark::State& state) {
  if (g_systemEglGetError == nullptr) {
    state.SkipWithError("libEGL.so.1 is not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(g_systemEglGetError());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SystemEglGetError)->ComputeStatistics("min", lum_bench::Min)->ThreadRange(1, 8)->UseRealTime();

std::string Threads(const char* benchmark, int threads) {
  return std::string(benchmark) + "/real_time/threads:" + std::to_string(threads);
}

// A scratch directory, made current, with the fake driver at the driver path.
class DriverScratchDir {
 public:
  bool Make() {
    char pattern[] = "/tmp/lum_entry_bench.XXXXXX";
    if (getcwd(previous_, sizeof(previous_)) == nullptr || mkdtemp(pattern) == nullptr) return false;
    path_ = pattern;
    if (chdir(path_.c_str()) != 0) return false;
    for (const char* part : {"vendor", "vendor/lib64", kDriverDirectory}) {
      if (mkdir(part, 0700) != 0) return false;
    }
    return symlink(LUM_ENTRY_BENCH_DRIVER, kDriverPath) == 0;
  }
  ~DriverScratchDir() {
    if (path_.empty()) return;
    unlink(kDriverPath);
    rmdir(kDriverDirectory);
    rmdir("vendor/lib64");
    rmdir("vendor");
    if (chdir(previous_) == 0) rmdir(path_.c_str());
  }

 private:
  char previous_[4096] = {};
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  DriverScratchDir scratch;
  if (!scratch.Make()) {
    fprintf(stderr, "entry_bench: cannot set up the scratch directory\n");
    return 1;
  }
  // The main thread stays registered, so the driver stays loaded while the
  // benchmark threads come and go.
  g_mainThread = LumOsUtils::GetThreadID();
  eglGetError();
  const LumEglInterface* table = EglEntry::getEglLumIfFuncs();
  if (table == nullptr || table->eglGetError == nullptr) {
    fprintf(stderr, "entry_bench: the fake driver did not load\n");
    return 1;
  }
  g_slot = table->eglGetError;
  LumBenchFloorSetTarget(g_slot);

  void* block = LumCalloc(sizeof(LumLinkedList), LumAllocZeroFill, LumMemTypeDefault);
  g_lockedPathThreads = new (block) LumLinkedList();
  // A few other registered threads, as in a process that uses EGL from several.
  for (intptr_t other = 1; other <= 4; ++other) {
    g_lockedPathThreads->InsertEntryAfterNode(g_lockedPathThreads->tail, reinterpret_cast<void*>(-other));
  }

  void* systemEgl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (systemEgl != nullptr) {
    g_systemEglGetError = reinterpret_cast<EGLint (*)()>(dlsym(systemEgl, "eglGetError"));
  }

  lum_bench::BestTimeReporter reporter;
  if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;

  auto time = [&reporter](const char* name, int threads) { return reporter.Nanos(Threads(name, threads)); };
  auto items = [&reporter](const char* name, int threads) {
    return reporter.ItemsPerSecond(Threads(name, threads));
  };
  lum_bench::Ratios ratios;
  ratios.Add("export, 1 thread: time vs the PLT-plus-table floor", time("BM_Export", 1),
             time("BM_PltPlusTable", 1), lum_bench::AtMost(2.5));
  ratios.Add("export: throughput of 8 threads vs 1", items("BM_Export", 8), items("BM_Export", 1),
             lum_bench::AtLeast(6));
  for (int threads : {2, 4, 8}) {
    ratios.Add("export, " + std::to_string(threads) + " threads: time vs the floor", time("BM_Export", threads),
               time("BM_PltPlusTable", threads), lum_bench::Reference());
  }
  ratios.Add("PLT-plus-table floor: time vs a bare indirect call", time("BM_PltPlusTable", 1),
             time("BM_DirectIndirectCall", 1), lum_bench::Reference());
  ratios.Add("locked path, 1 thread: time vs the export", time("BM_LockedPath", 1), time("BM_Export", 1),
             lum_bench::Reference());
  ratios.Add("system libEGL eglGetError, 1 thread: time vs the export", time("BM_SystemEglGetError", 1),
             time("BM_Export", 1), lum_bench::Reference());
  for (const char* name : {"BM_PltPlusTable", "BM_LockedPath", "BM_SystemEglGetError"}) {
    ratios.Add(std::string(name + 3) + ": throughput of 8 threads vs 1", items(name, 8), items(name, 1),
               lum_bench::Reference());
  }
  ratios.Print();
  benchmark::Shutdown();

  g_lockedPathThreads->~LumLinkedList();
  LumFree(g_lockedPathThreads, 0);
  eglReleaseThread();
  return 0;
}
