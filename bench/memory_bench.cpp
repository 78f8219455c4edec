// LumCalloc against the platform heap, measured in the same run and
// reported as ratios at the end: LumCalloc with zero fill (flag word 1)
// against calloc, without (flag word 0) against malloc. Every iteration
// allocates one block and releases it (LumFree against free).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "lum_memory.h"

namespace {

// Times LumCalloc and LumFree as a pair. The loop never reads or writes the block's contents, so
// the cost of touching memory counts only as far as the allocator itself does so.
void BM_LumCalloc_ZeroFill(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    void* block = LumCalloc(size, LumAllocZeroFill, LumMemTypeDefault);
    benchmark::DoNotOptimize(block);
    LumFree(block, 0);
  }
}

void BM_Calloc(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = calloc(1, size);
    // Makes the pointer count as used; otherwise the compiler may drop the calloc and free pair
    // and leave an empty loop to time.
    benchmark::DoNotOptimize(block);
    free(block);
  }
}

void BM_LumCalloc_NoFill(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    void* block = LumCalloc(size, 0, LumMemTypeDefault);
    benchmark::DoNotOptimize(block);
    LumFree(block, 0);
  }
}

void BM_Malloc(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = malloc(size);
    benchmark::DoNotOptimize(block);
    free(block);
  }
}

// Read by both Sizes and main, so a size added here gets its four benchmarks and its two ratios
// together.
constexpr int64_t kSizes[] = {16, 256, 4096};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) b->Arg(size);
}

BENCHMARK(BM_LumCalloc_ZeroFill)->ComputeStatistics("min", lum_bench::Min)->Apply(Sizes);
BENCHMARK(BM_Calloc)->ComputeStatistics("min", lum_bench::Min)->Apply(Sizes);
BENCHMARK(BM_LumCalloc_NoFill)->ComputeStatistics("min", lum_bench::Min)->Apply(Sizes);
BENCHMARK(BM_Malloc)->ComputeStatistics("min", lum_bench::Min)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  lum_bench::BestTimeReporter reporter;
  if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;
  lum_bench::Ratios ratios;
  for (int64_t size : kSizes) {
    // Must match the suffix that Arg gives the run's name, or the lookup finds no time: 256 gives
    // BM_Calloc/256.
    const std::string arg = "/" + std::to_string(size);
    const std::string bytes = std::to_string(size) + " bytes";
    // LumCalloc's time goes first and the baseline's second, so lower is better: 21 ns against 20
    // ns is 1.05, within the limit of 1.1.
    ratios.Add("LumCalloc(flag 1), " + bytes + ": time vs calloc", reporter.Nanos("BM_LumCalloc_ZeroFill" + arg),
               reporter.Nanos("BM_Calloc" + arg), lum_bench::AtMost(1.1));
    ratios.Add("LumCalloc(flag 0), " + bytes + ": time vs malloc", reporter.Nanos("BM_LumCalloc_NoFill" + arg),
               reporter.Nanos("BM_Malloc" + arg), lum_bench::AtMost(1.1));
  }
  ratios.Print();
  benchmark::Shutdown();
  return 0;
}
