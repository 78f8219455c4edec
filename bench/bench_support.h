// What the benchmark programs share: default flags for repeated, interleaved
// runs, and a reporter that keeps each benchmark's best time so that a
// program can print its ratios, measured in the same run, at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace lum_bench {

// The statistic ratios are taken from: load from other processes only ever
// adds time.
inline double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Repetitions in random interleaved order unless the command line asks for
// repetitions itself, so that a drift in the machine's load hits both sides
// of a pair. The result ends with a null, as argv does.
inline std::vector<char*> WithDefaultFlags(int argc, char** argv) {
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

// Console output, plus the best time per iteration (nanoseconds) of every
// benchmark: its "min" aggregate, or the single run without repetitions.
class BestTimeReporter : public benchmark::ConsoleReporter {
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

  // The benchmark's best time, or 0 when it did not run.
  double Nanos(const std::string& name) const {
    auto it = nanos_.find(name);
    return it == nanos_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> nanos_;
};

// Runs the benchmarks named on the command line with the default flags;
// false when the command line was not understood.
inline bool RunWithDefaults(int argc, char** argv, BestTimeReporter* reporter) {
  std::vector<char*> args = WithDefaultFlags(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(reporter);
  return true;
}

}  // namespace lum_bench
