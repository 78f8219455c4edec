// Process and thread identity against a plain function call.
//
// Baselines, measured in the same run:
//  - PlainCall: a function of this file kept out of line and opaque to the
//    optimiser (noinline, noipa): the cost of one direct call;
//  - LibraryCall: LumOsUtils::GetProcessName, a call into this library
//    that only loads a word: what the driver pays for any call into it;
//  - the raw system calls that a glibc host would otherwise make.
// After the runs the ratios of CPU time per call are printed. The goal is
// GetProcessID and GetThreadID within 3x of a plain function call, as on a
// device: PlainCall is the strict form of that baseline (a direct call, no
// PLT), LibraryCall the form every call from the driver pays.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "lum_os_utils.h"

namespace {

int32_t g_plainValue = 1234;

__attribute__((noinline, noipa)) int32_t PlainCall() { return g_plainValue; }

void BM_PlainCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlainCall());
}
BENCHMARK(BM_PlainCall)->ComputeStatistics("min", lum_bench::Min);
BENCHMARK(BM_PlainCall)->ComputeStatistics("min", lum_bench::Min)->Threads(4);

void BM_LibraryCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LumOsUtils::GetProcessName());
}
BENCHMARK(BM_LibraryCall)->ComputeStatistics("min", lum_bench::Min);

void BM_GetProcessID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LumOsUtils::GetProcessID());
}
BENCHMARK(BM_GetProcessID)->ComputeStatistics("min", lum_bench::Min);

void BM_GetThreadID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LumOsUtils::GetThreadID());
}
BENCHMARK(BM_GetThreadID)->ComputeStatistics("min", lum_bench::Min);
// Every thread has its own cached ID; several at once must not slow it.
BENCHMARK(BM_GetThreadID)->ComputeStatistics("min", lum_bench::Min)->Threads(4);

void BM_SyscallGetpid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_getpid));
}
BENCHMARK(BM_SyscallGetpid)->ComputeStatistics("min", lum_bench::Min);

void BM_SyscallGettid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_gettid));
}
BENCHMARK(BM_SyscallGettid)->ComputeStatistics("min", lum_bench::Min);

}  // namespace

int main(int argc, char** argv) {
  lum_bench::BestTimeReporter reporter;
  if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;
  // CPU time per call (per thread for the threaded runs).
  auto cpu = [&reporter](const char* name) { return reporter.CpuNanos(name); };
  lum_bench::Ratios ratios;
  ratios.Add("GetProcessID: time vs a plain call", cpu("BM_GetProcessID"), cpu("BM_PlainCall"), lum_bench::AtMost(3));
  ratios.Add("GetThreadID: time vs a plain call", cpu("BM_GetThreadID"), cpu("BM_PlainCall"), lum_bench::AtMost(3));
  ratios.Add("GetThreadID, 4 threads: time vs a plain call", cpu("BM_GetThreadID/threads:4"),
             cpu("BM_PlainCall/threads:4"), lum_bench::AtMost(3));
  ratios.Add("GetProcessID: time vs a call into the library", cpu("BM_GetProcessID"), cpu("BM_LibraryCall"),
             lum_bench::Reference());
  ratios.Add("GetThreadID: time vs a call into the library", cpu("BM_GetThreadID"), cpu("BM_LibraryCall"),
             lum_bench::Reference());
  ratios.Add("getpid system call: time vs GetProcessID", cpu("BM_SyscallGetpid"), cpu("BM_GetProcessID"),
             lum_bench::Reference());
  ratios.Add("gettid system call: time vs GetThreadID", cpu("BM_SyscallGettid"), cpu("BM_GetThreadID"),
             lum_bench::Reference());
  ratios.Print();
  benchmark::Shutdown();
  return 0;
}
