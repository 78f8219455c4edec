// lum-binlog on a large synthetic log with a driver's mix of records (draws
// most of them; buckets with surfaces and bin groups; flushes, frames, KHR
// messages and driver texts): every decoding subcommand against `cat FILE >
// /dev/null` on the same file, in the same run, and the peak memory of each.
// A second pair of files, of the same size, holds records of many unnamed
// enumeration values, wide and narrow: decoding time must not grow with a
// record's width.
//
// The log (1 GiB unless LUM_BINLOG_BENCH_SIZE says otherwise, e.g. 256M) is
// written by `lum-binlog synth` into the build folder when the first
// benchmark runs (not for a listing, nor when the filter leaves them all
// out) and removed at the end. Each run is a process of its own, timed from
// spawn to exit; the peak memory is the child's maximum resident set.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

std::string g_log, g_wide, g_narrow, g_html;
uint64_t g_size = 0;
std::map<std::string, double> g_peakKb;  // by subcommand

// Runs argv with stdout to /dev/null; returns seconds, or -1 on failure.
double Spawn(const std::vector<std::string>& args, double* peakKb, bool anyStatus = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || (!anyStatus && WEXITSTATUS(status) != 0)) return -1;
  if (peakKb && double(usage.ru_maxrss) > *peakKb) *peakKb = double(usage.ru_maxrss);
  return seconds;
}

// 20 records of 21,837 unnamed enumeration values (wide, 1.8 MB), or 80 of
// 5,459 (narrow): the same bytes, each value a warning.
bool WriteEnumRecords(const std::string& path, unsigned records, unsigned fields) {
  std::string b;
  auto str = [&](const std::string& s) { b += s, b += '\0'; };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
  const char d = 0x40, end = 0x42;
  b += d, b += char(0x50), str("Version"), str("iMajor Version"), str("iMinor Version"), b += '\0';
  b += char(0x50), u32(1), u32(3), b += end;
  // Field names of 3 bytes: 21,837 of them fill a definition's 64 KiB.
  b += d, b += char(0x51), str("W");
  for (unsigned i = 0; i < fields; ++i) str("eA");
  b += '\0';
  for (unsigned r = 0; r < records; ++r) {
    b += char(0x51);
    for (unsigned i = 0; i < fields; ++i) u32(i);
    b += end;
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

// Writes the logs on first use; false when that failed.
bool EnsureLogs() {
  static const bool made = [] {
    const char* size = getenv("LUM_BINLOG_BENCH_SIZE");
    if (Spawn({LUM_BINLOG_TOOL, "synth", "-o", g_log, "--size", size ? size : "1G"}, nullptr) < 0) return false;
    if (!WriteEnumRecords(g_wide, 20, 21837) || !WriteEnumRecords(g_narrow, 80, 5459)) return false;
    struct stat st{};
    stat(g_log.c_str(), &st);
    g_size = uint64_t(st.st_size);
    printf("synthetic log: %.1f MiB\n", double(g_size) / (1 << 20));
    Spawn({"cat", g_log}, nullptr);  // into the page cache
    return true;
  }();
  return made;
}

void Run(benchmark::State& state, const std::vector<std::string>& args, const char* peakName,
         bool anyStatus = false) {
  if (!EnsureLogs()) {
    state.SkipWithError("writing the logs failed");
    return;
  }
  for (auto _ : state) {
    const double s = Spawn(args, peakName ? &g_peakKb[peakName] : nullptr, anyStatus);
    if (s < 0) {
      state.SkipWithError("the command failed");
      return;
    }
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(int64_t(g_size) * state.iterations());
}

const std::string kTool = LUM_BINLOG_TOOL;
void BM_Cat(benchmark::State& state) { Run(state, {"cat", g_log}, nullptr); }
void BM_Stats(benchmark::State& state) { Run(state, {kTool, "stats", g_log}, "stats"); }
void BM_Check(benchmark::State& state) { Run(state, {kTool, "check", g_log}, "check"); }
void BM_Json(benchmark::State& state) { Run(state, {kTool, "json", g_log}, "json"); }
void BM_Csv(benchmark::State& state) { Run(state, {kTool, "csv", "--kind", "DrawElements", g_log}, "csv"); }
void BM_Report(benchmark::State& state) { Run(state, {kTool, "report", "-o", g_html, g_log}, "report"); }
void BM_CheckWideRecords(benchmark::State& state) { Run(state, {kTool, "check", g_wide}, nullptr); }
void BM_CheckNarrowRecords(benchmark::State& state) { Run(state, {kTool, "check", g_narrow}, nullptr); }
// One process per iteration. json and csv take seconds on a 1 GiB log:
// three repetitions each. The others take a fraction of a second, and cat is
// the baseline of every ratio: seven each, so that a moment of load
// elsewhere does not decide the best time of one of them.
#define LUM_PROCESS_BENCHMARK(fn, repeats)                                                                   \
  BENCHMARK(fn)->UseManualTime()->Iterations(1)->Repetitions(repeats)->ComputeStatistics("min", lum_bench::Min) \
      ->Unit(benchmark::kMillisecond)
constexpr int kLong = 3, kShort = 7;
LUM_PROCESS_BENCHMARK(BM_Cat, kShort);
LUM_PROCESS_BENCHMARK(BM_Stats, kShort);
LUM_PROCESS_BENCHMARK(BM_Check, kShort);
LUM_PROCESS_BENCHMARK(BM_Json, kLong);
LUM_PROCESS_BENCHMARK(BM_Csv, kLong);
LUM_PROCESS_BENCHMARK(BM_Report, kShort);
// The enumeration files take a tenth of a second: seven runs each too.
LUM_PROCESS_BENCHMARK(BM_CheckWideRecords, kShort);
LUM_PROCESS_BENCHMARK(BM_CheckNarrowRecords, kShort);

double Nanos(const lum_bench::BestTimeReporter& reporter, const char* name, int repeats = kShort) {
  return reporter.Nanos(std::string(name) + "/iterations:1/repeats:" + std::to_string(repeats) + "/manual_time");
}

void AddSpeed(lum_bench::Ratios& ratios, const char* what, double nanos, double goalMbps) {
  if (nanos <= 0) return;
  const double mbps = double(g_size) / 1e6 / (nanos / 1e9);
  char label[96];
  snprintf(label, sizeof label, "%s: %.0f MB/s of input vs %.0f MB/s", what, mbps, goalMbps);
  ratios.Add(label, mbps, goalMbps, lum_bench::AtLeast(1));
}

}  // namespace

int main(int argc, char** argv) {
  g_log = LUM_BINLOG_BENCH_DIR "/lum_binlog_bench.bin";
  g_wide = LUM_BINLOG_BENCH_DIR "/lum_binlog_bench_wide.bin";
  g_narrow = LUM_BINLOG_BENCH_DIR "/lum_binlog_bench_narrow.bin";
  g_html = LUM_BINLOG_BENCH_DIR "/lum_binlog_bench.html";
  lum_bench::BestTimeReporter reporter;
  const bool ok = lum_bench::RunWithDefaults(argc, argv, &reporter);
  // The subcommands not timed: their peak memory, from one run each.
  if (ok && g_size) {
    Spawn({kTool, "dump", g_log}, &g_peakKb["dump"]);
    Spawn({kTool, "schema", g_log}, &g_peakKb["schema"]);
  }
  for (const std::string& path : {g_log, g_wide, g_narrow, g_html}) unlink(path.c_str());
  if (!ok) return 1;
  const double cat = Nanos(reporter, "BM_Cat");
  const double stats = Nanos(reporter, "BM_Stats");
  lum_bench::Ratios ratios;
  if (cat > 0) {
    ratios.Add("stats: time vs cat FILE > /dev/null", stats, cat, lum_bench::AtMost(3));
    ratios.Add("check: time vs cat FILE > /dev/null", Nanos(reporter, "BM_Check"), cat, lum_bench::AtMost(3));
  }
  AddSpeed(ratios, "json", Nanos(reporter, "BM_Json", kLong), 450);
  AddSpeed(ratios, "csv --kind DrawElements", Nanos(reporter, "BM_Csv", kLong), 700);
  ratios.Add("report: time vs stats", Nanos(reporter, "BM_Report"), stats, lum_bench::AtMost(1.5));
  ratios.Add("check, records 4x as wide, same bytes: time vs narrow", Nanos(reporter, "BM_CheckWideRecords"),
             Nanos(reporter, "BM_CheckNarrowRecords"), lum_bench::AtMost(1.5));
  for (const auto& [name, kb] : g_peakKb) {
    if (kb <= 0) continue;
    ratios.Add(name + ": peak memory vs 16 MB", kb, 16384, lum_bench::AtMost(1));
  }
  ratios.Print();
  benchmark::Shutdown();
  return 0;
}
