// What the benchmark programs share: default flags for repeated, interleaved
// runs, a reporter that keeps each benchmark's best figures, and one format
// for the ratios every program prints at the end.
//
// A program typically reads:
//
//   int main(int argc, char** argv) {
//     lum_bench::BestTimeReporter reporter;
//     if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;
//     lum_bench::Ratios ratios;
//     ratios.Add("Thing: time vs its baseline", reporter.Nanos("BM_Thing"),
//                reporter.Nanos("BM_Baseline"), lum_bench::AtMost(1.1));
//     ratios.Print();
//     benchmark::Shutdown();
//   }
//
// A ratio whose two sides did not both run (a filter left one out) is not
// printed, and a program whose filter matched nothing prints nothing at all.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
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
  static char minTime[] = "--benchmark_min_time=0.1";
  std::vector<char*> args(argv, argv + argc);
  bool repeated = false;
  for (int i = 1; i < argc; ++i) repeated |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!repeated) args.insert(args.begin() + 1, {repetitions, interleaving, minTime});
  args.push_back(nullptr);
  return args;
}

// Console output, plus the best figures of every benchmark over its
// repetitions: the shortest wall and CPU time per iteration (nanoseconds)
// and the highest items/s.
//
// Debian builds its Google Benchmark library without NDEBUG, so the library
// warns "Library was built as DEBUG. Timings may be affected." That concerns
// the library's own runner only: the timed loops are inline code compiled in
// these programs (RelWithDebInfo), so the warning is left out here.
class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  // Colours on a terminal only, so that logs and pipes get plain text.
  BestTimeReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  bool ReportContext(const Context& context) override {
    std::ostream& err = GetErrorStream();
    std::ostringstream text;
    SetErrorStream(&text);
    const bool ok = ConsoleReporter::ReportContext(context);
    SetErrorStream(&err);
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Library was built as DEBUG") == std::string::npos) err << line << '\n';
    }
    return ok;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      // With repetitions the console shows the aggregates only.
      if (aggregate || run.repetitions <= 1 || run.error_occurred) shown.push_back(run);
      if (run.error_occurred) continue;
      // Every repetition, or the "min" aggregate when only aggregates arrive
      // (--benchmark_report_aggregates_only).
      if (aggregate && run.aggregate_name != "min") continue;
      const std::string name = run.run_name.str();
      const double scale = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      Keep(&wall_, name, run.GetAdjustedRealTime() * scale, false);
      Keep(&cpu_, name, run.GetAdjustedCPUTime() * scale, false);
      auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) Keep(&items_, name, items->second.value, true);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // Best wall time per iteration in nanoseconds, or 0 when it did not run.
  double Nanos(const std::string& name) const { return Find(wall_, name); }
  // Best CPU time per iteration (per thread) in nanoseconds, or 0.
  double CpuNanos(const std::string& name) const { return Find(cpu_, name); }
  // Highest items/s (SetItemsProcessed), or 0.
  double ItemsPerSecond(const std::string& name) const { return Find(items_, name); }

 private:
  static void Keep(std::map<std::string, double>* best, const std::string& name, double value, bool highest) {
    auto it = best->find(name);
    if (it == best->end()) {
      (*best)[name] = value;
    } else if (highest ? value > it->second : value < it->second) {
      it->second = value;
    }
  }
  static double Find(const std::map<std::string, double>& best, const std::string& name) {
    auto it = best.find(name);
    return it == best.end() ? 0 : it->second;
  }

  std::map<std::string, double> wall_;
  std::map<std::string, double> cpu_;
  std::map<std::string, double> items_;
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

// The goal a ratio is held to.
struct Goal {
  enum Kind { kReference, kAtLeast, kAtMost };
  Kind kind;
  double limit;
};
inline Goal AtLeast(double limit) { return {Goal::kAtLeast, limit}; }
inline Goal AtMost(double limit) { return {Goal::kAtMost, limit}; }
// Printed for comparison, with no goal.
inline Goal Reference() { return {Goal::kReference, 0}; }

// The ratios of one program, printed together in one format:
//
//   Ratios (best of the repetitions, same run):
//     <label>                       3.55x  goal at least 3.00x  met
//     <label>                       0.56x  goal at most 1.30x   met
//     <label>                     131.00x  (reference)
//
// A label says what the ratio is, e.g. "Sort of 100,000: time vs
// std::list::sort" or "Lock + Unlock: speed-up over pthread".
class Ratios {
 public:
  // numerator / denominator under `label`; left out when either side is
  // missing (0, as the reporter gives for a benchmark that did not run).
  void Add(const std::string& label, double numerator, double denominator, Goal goal) {
    if (!(numerator > 0) || !(denominator > 0) || !std::isfinite(numerator) || !std::isfinite(denominator)) return;
    rows_.push_back({label, numerator / denominator, goal});
  }

  // Whether a ratio misses its goal.
  static bool Missed(double value, Goal goal) {
    switch (goal.kind) {
      case Goal::kAtLeast: return value < goal.limit;
      case Goal::kAtMost: return value > goal.limit;
      case Goal::kReference: return false;
    }
    return false;
  }

  // Prints the table to stdout, nothing when no ratio was added; returns the
  // number of goals missed.
  int Print() const {
    if (rows_.empty()) return 0;
    size_t width = 0;
    for (const Row& row : rows_) width = std::max(width, row.label.size());
    std::printf("\nRatios (best of the repetitions, same run):\n");
    int missed = 0;
    for (const Row& row : rows_) {
      std::printf("  %-*s %8.2fx  ", static_cast<int>(width), row.label.c_str(), row.value);
      if (row.goal.kind == Goal::kReference) {
        std::printf("(reference)\n");
        continue;
      }
      const bool miss = Missed(row.value, row.goal);
      missed += miss ? 1 : 0;
      char goal[48];
      std::snprintf(goal, sizeof(goal), "goal %s %.2fx", row.goal.kind == Goal::kAtLeast ? "at least" : "at most",
                    row.goal.limit);
      std::printf("%-22s %s\n", goal, miss ? "MISSED" : "met");
    }
    std::fflush(stdout);
    return missed;
  }

 private:
  struct Row {
    std::string label;
    double value;
    Goal goal;
  };
  std::vector<Row> rows_;
};

}  // namespace lum_bench
