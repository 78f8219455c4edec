// Process and thread identity against a plain function call.
//
// Baselines, measured in the same run:
//  - PlainCall: a function of this file kept out of line and opaque to the
//    optimiser (noinline, noipa): the cost of one direct call;
//  - LibraryCall: LumOsUtils::GetProcessName, a call into this library
//    that only loads a word: what the driver pays for any call into it;
//  - the raw system calls that a glibc host would otherwise make.
// After the runs the ratios are printed. The goal is GetProcessID and
// GetThreadID within 3x of a plain function call, as on a device: PlainCall
// is the strict form of that baseline (a direct call, no PLT), LibraryCall
// the form every call from the driver pays.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "lum_os_utils.h"

namespace {

int32_t g_plainValue = 1234;

__attribute__((noinline, noipa)) int32_t PlainCall() { return g_plainValue; }

void BM_PlainCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlainCall());
}
BENCHMARK(BM_PlainCall);
BENCHMARK(BM_PlainCall)->Threads(4);

void BM_LibraryCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LumOsUtils::GetProcessName());
}
BENCHMARK(BM_LibraryCall);

void BM_GetProcessID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LumOsUtils::GetProcessID());
}
BENCHMARK(BM_GetProcessID);

void BM_GetThreadID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LumOsUtils::GetThreadID());
}
BENCHMARK(BM_GetThreadID);
// Every thread has its own cached ID; several at once must not slow it.
BENCHMARK(BM_GetThreadID)->Threads(4);

void BM_SyscallGetpid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_getpid));
}
BENCHMARK(BM_SyscallGetpid);

void BM_SyscallGettid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_gettid));
}
BENCHMARK(BM_SyscallGettid);

// Console output as usual, plus each benchmark's CPU time per iteration
// (per thread, for the threaded runs) for the ratios printed at the end: the
// median when repetitions were asked for, else the fastest run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      const double time = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_[name] = time;
        continue;
      }
      auto found = fastest_.find(name);
      if (found == fastest_.end() || time < found->second) fastest_[name] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* name, const char* baseline) const {
    const std::map<std::string, double>& times =
        median_.count(name) != 0 && median_.count(baseline) != 0 ? median_ : fastest_;
    auto top = times.find(name);
    auto bottom = times.find(baseline);
    if (top == times.end() || bottom == times.end() || bottom->second <= 0) return;
    printf("%-24s / %-22s = %6.2f\n", name, baseline, top->second / bottom->second);
  }

 private:
  std::map<std::string, double> fastest_;
  std::map<std::string, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printf("\nRatios of CPU time per call:\n");
  for (const char* baseline : {"BM_PlainCall", "BM_LibraryCall"}) {
    reporter.PrintRatio("BM_GetProcessID", baseline);
    reporter.PrintRatio("BM_GetThreadID", baseline);
  }
  reporter.PrintRatio("BM_GetThreadID/threads:4", "BM_PlainCall/threads:4");
  reporter.PrintRatio("BM_SyscallGetpid", "BM_GetProcessID");
  reporter.PrintRatio("BM_SyscallGettid", "BM_GetThreadID");
  return 0;
}
