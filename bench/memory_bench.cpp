// LumCalloc against the platform heap, measured in the same run and
// reported as ratios at the end: LumCalloc with zero fill (flag word 1)
// against calloc, without (flag word 0) against malloc. Every iteration
// allocates one block and releases it (LumFree against free).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "lum_memory.h"

namespace {

// Statistic over repetitions that the ratios are taken from.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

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

constexpr int64_t kSizes[] = {16, 256, 4096};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) b->Arg(size);
}

BENCHMARK(BM_LumCalloc_ZeroFill)->ComputeStatistics("min", Min)->Apply(Sizes);
BENCHMARK(BM_Calloc)->ComputeStatistics("min", Min)->Apply(Sizes);
BENCHMARK(BM_LumCalloc_NoFill)->ComputeStatistics("min", Min)->Apply(Sizes);
BENCHMARK(BM_Malloc)->ComputeStatistics("min", Min)->Apply(Sizes);

// Repetitions in random interleaved order unless the command line says
// otherwise, so that a drift in the machine's load hits both sides of a pair.
std::vector<char*> WithDefaultFlags(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=7";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  static char minTime[] = "--benchmark_min_time=0.1";
  std::vector<char*> args(argv, argv + argc);
  bool repeated = false;
  for (int i = 1; i < argc; ++i) repeated |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!repeated) args.insert(args.begin() + 1, {repetitions, interleaving, aggregates, minTime});
  args.push_back(nullptr);
  return args;
}


// Console output, plus the best time per iteration of every benchmark over
// its repetitions, so that pairs can be compared once all have run. The
// minimum is used because load from other processes only ever adds time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool best = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!best && !single) continue;
      nanos_[run.run_name.str()] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "<label>: N.NNx the baseline's time" with the ceiling.
  void PrintRatio(const std::string& subject, const std::string& baseline, const std::string& label) const {
    auto s = nanos_.find(subject);
    auto b = nanos_.find(baseline);
    if (s == nanos_.end() || b == nanos_.end() || b->second <= 0) return;
    printf("%-44s %.2fx the baseline's time (ceiling: 1.1x)\n", label.c_str(), s->second / b->second);
  }

 private:
  std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = WithDefaultFlags(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\nRatios (same run):\n");
  for (int64_t size : kSizes) {
    const std::string arg = "/" + std::to_string(size);
    reporter.PrintRatio("BM_LumCalloc_ZeroFill" + arg, "BM_Calloc" + arg,
                        "LumCalloc(flag 1) vs calloc, " + std::to_string(size) + " bytes");
    reporter.PrintRatio("BM_LumCalloc_NoFill" + arg, "BM_Malloc" + arg,
                        "LumCalloc(flag 0) vs malloc, " + std::to_string(size) + " bytes");
  }
  benchmark::Shutdown();
  return 0;
}
