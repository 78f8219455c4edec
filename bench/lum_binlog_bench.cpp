// lum-binlog on a large synthetic log: `stats` against `cat FILE >
// /dev/null` on the same file, `json` in MB/s of input, and the peak memory
// of both, measured in the same run.
//
// The log (1 GiB unless LUM_BINLOG_BENCH_SIZE says otherwise, e.g. 256M) is
// written by `lum-binlog synth` into the build folder when the first
// benchmark runs (not for a listing, nor when the filter leaves them all
// out) and removed at the end. Each run is a process of its own, timed from spawn to
// exit; the peak memory is the child's maximum resident set.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

std::string g_log;
uint64_t g_size = 0;
double g_peakStatsKb = 0, g_peakJsonKb = 0;

// Runs argv with stdout to /dev/null; returns seconds, or -1 on failure.
double Spawn(const std::vector<std::string>& args, double* peakKb) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (peakKb && double(usage.ru_maxrss) > *peakKb) *peakKb = double(usage.ru_maxrss);
  return seconds;
}

// Writes the synthetic log on first use; false when that failed.
bool EnsureLog() {
  static const bool made = [] {
    const char* size = getenv("LUM_BINLOG_BENCH_SIZE");
    if (Spawn({LUM_BINLOG_TOOL, "synth", "-o", g_log, "--size", size ? size : "1G"}, nullptr) < 0) return false;
    struct stat st{};
    stat(g_log.c_str(), &st);
    g_size = uint64_t(st.st_size);
    printf("synthetic log: %.1f MiB\n", double(g_size) / (1 << 20));
    Spawn({"cat", g_log}, nullptr);  // into the page cache
    return true;
  }();
  return made;
}

void Run(benchmark::State& state, const std::vector<std::string>& args, double* peakKb) {
  if (!EnsureLog()) {
    state.SkipWithError("lum-binlog synth failed");
    return;
  }
  for (auto _ : state) {
    const double s = Spawn(args, peakKb);
    if (s < 0) {
      state.SkipWithError("the command failed");
      return;
    }
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(int64_t(g_size) * state.iterations());
}

void BM_Cat(benchmark::State& state) { Run(state, {"cat", g_log}, nullptr); }
void BM_Stats(benchmark::State& state) { Run(state, {LUM_BINLOG_TOOL, "stats", g_log}, &g_peakStatsKb); }
void BM_Json(benchmark::State& state) { Run(state, {LUM_BINLOG_TOOL, "json", g_log}, &g_peakJsonKb); }
// One process per iteration; three repetitions each (json alone takes
// seconds on a 1 GiB log).
#define LUM_PROCESS_BENCHMARK(fn)                                                                      \
  BENCHMARK(fn)->UseManualTime()->Iterations(1)->Repetitions(3)->ComputeStatistics("min", lum_bench::Min) \
      ->Unit(benchmark::kMillisecond)
LUM_PROCESS_BENCHMARK(BM_Cat);
LUM_PROCESS_BENCHMARK(BM_Stats);
LUM_PROCESS_BENCHMARK(BM_Json);

}  // namespace

int main(int argc, char** argv) {
  g_log = LUM_BINLOG_BENCH_DIR "/lum_binlog_bench.bin";
  lum_bench::BestTimeReporter reporter;
  const bool ok = lum_bench::RunWithDefaults(argc, argv, &reporter);
  unlink(g_log.c_str());
  if (!ok) return 1;
  const double cat = reporter.Nanos("BM_Cat/iterations:1/repeats:3/manual_time");
  const double stats = reporter.Nanos("BM_Stats/iterations:1/repeats:3/manual_time");
  const double json = reporter.Nanos("BM_Json/iterations:1/repeats:3/manual_time");
  lum_bench::Ratios ratios;
  ratios.Add("stats: time vs cat FILE > /dev/null", stats, cat, lum_bench::AtMost(8));
  ratios.Add("stats: peak memory vs 64 MB", g_peakStatsKb, 65536, lum_bench::AtMost(1));
  if (json > 0) {
    const double mbps = double(g_size) / 1e6 / (json / 1e9);
    char label[64];
    snprintf(label, sizeof label, "json: %.0f MB/s of input vs 100 MB/s", mbps);
    ratios.Add(label, mbps, 100, lum_bench::AtLeast(1));
  }
  ratios.Add("json: peak memory vs 64 MB", g_peakJsonKb, 65536, lum_bench::AtMost(1));
  ratios.Print();
  benchmark::Shutdown();
  return 0;
}
