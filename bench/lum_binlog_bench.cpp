// lum-binlog on a large synthetic log with a driver's mix of records (draws
// most of them; buckets with surfaces and bin groups; flushes, frames, KHR
// messages and driver texts): every decoding subcommand against `cat FILE >
// /dev/null` on the same file, in the same run, and the peak memory of each.
// A second pair of files, of the same size, holds records of many unnamed
// enumeration values, wide and narrow: decoding time must not grow with a
// record's width.
//
// The large log compressed (gzip -1, zstd -1) is read by stats against the
// command decompressing into stats through a pipe.
// A directory of 100 logs of a hundredth of the size each (synth, other
// seeds) is read by stats on one thread and on eight, against stats on the
// one large log; and a log of small records (38 bytes on average, written
// here byte by byte) by stats and check against cat, as the large log is.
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

std::string g_log, g_wide, g_narrow, g_html, g_dir, g_small, g_gz, g_zst;
uint64_t g_size = 0, g_dirSize = 0, g_smallSize = 0;
constexpr int kDirLogs = 100;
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

// A log of small records, the mix of a driver that records little per call,
// with the kinds and fields the library writes, most of them with a text:
// per frame 50 "DrawArrays" (4 numbers, 18 bytes), 150 "DrawElements" (with
// an address, 26 bytes), 400 "Clear" (a text and nine values, 48 bytes) and
// 50 "BucketStart" (18 bytes), then a "Flush" with its reason and a "Swap":
// 38 bytes a record on average. Written until it holds `size` bytes.
bool WriteSmallRecords(const std::string& path, uint64_t size) {
  std::string b;
  auto str = [&](const std::string& s) { b += s, b += '\0'; };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
  auto u64 = [&](uint64_t v) { for (int i = 0; i < 8; ++i) b += char(v >> (8 * i)); };
  const char d = 0x40, e = 0x41, end = 0x42;
  auto define = [&](char id, const char* name, std::initializer_list<const char*> fields) {
    b += d, b += id, str(name);
    for (const char* f : fields) str(f);
    b += '\0';
  };
  define(0x50, "DrawArrays", {"iDraw Mode", "iFirst Index", "iVertex Count", "iInstance Count"});
  define(0x51, "DrawElements", {"iDraw Mode", "iVertex Count", "iVertex Type", "pIndex Buffer", "iInstance Count"});
  define(0x52, "Clear", {"sBuffer Type", "pResource", "iSubResource Index", "iTop", "iLeft", "iBottom", "iRight",
                         "iOrigin", "iUsesGPU", "iInline"});
  define(0x53, "BucketStart", {"iBucketId", "pFramebuffer Object", "iFBO Name"});
  b += e, b += char(0x54), str("Flush Reason"), str("API"), str("Swap"), b += '\0';
  define(0x55, "Flush", {"eFlush Reason"});
  define(0x56, "Swap", {"iFrame Number"});
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  uint64_t written = 0;
  bool ok = true;
  for (uint32_t frame = 1; ok && written < size; ++frame) {
    for (uint32_t i = 0; i < 650; ++i) {
      const uint32_t k = i % 13;
      if (k < 1) {
        b += char(0x50), u32(4), u32(i), u32(3 * i), u32(1), b += end;
      } else if (k < 4) {
        b += char(0x51), u32(4), u32(36), u32(0x1403), u64(0x7f0000001000 + i), u32(1), b += end;
      } else if (k < 12) {
        b += char(0x52), str(i & 1 ? "depth" : "color"), u64(0x7f0000100000), u32(0), u32(0), u32(0), u32(64);
        u32(64), u32(0), u32(1), u32(0), b += end;
      } else {
        b += char(0x53), u32(i), u64(0x7f0000200000), u32(1), b += end;
      }
    }
    b += char(0x55), u32(1), b += end;
    b += char(0x56), u32(frame), b += end;
    ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    written += b.size();
    b.clear();
  }
  return fclose(f) == 0 && ok;
}

uint64_t FileSize(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Writes the logs on first use; false when that failed.
bool EnsureLogs() {
  static const bool made = [] {
    const char* size = getenv("LUM_BINLOG_BENCH_SIZE");
    if (Spawn({LUM_BINLOG_TOOL, "synth", "-o", g_log, "--size", size ? size : "1G"}, nullptr) < 0) return false;
    if (!WriteEnumRecords(g_wide, 20, 21837) || !WriteEnumRecords(g_narrow, 80, 5459)) return false;
    g_size = FileSize(g_log);
    // The directory: the same size in 100 logs of other seeds.
    mkdir(g_dir.c_str(), 0755);
    const std::string part = std::to_string(std::max<uint64_t>(g_size / kDirLogs >> 10, 1)) + "K";
    for (int i = 0; i < kDirLogs; ++i) {
      const std::string name = g_dir + "/lum_bin_log_" + std::to_string(1000 + i / 4) + "_" + std::to_string(i) + "0.bin";
      if (Spawn({LUM_BINLOG_TOOL, "synth", "-o", name, "--size", part, "--seed", std::to_string(i + 2)}, nullptr) < 0)
        return false;
      g_dirSize += FileSize(name);
    }
    if (!WriteSmallRecords(g_small, g_size)) return false;
    // The large log compressed as a user would (the commands' fast levels).
    if (Spawn({"sh", "-c", "gzip -1 -c \"$0\" > \"$1\"", g_log, g_gz}, nullptr) < 0 ||
        Spawn({"sh", "-c", "zstd -q -1 -c \"$0\" > \"$1\"", g_log, g_zst}, nullptr) < 0)
      return false;
    g_smallSize = FileSize(g_small);
    printf("synthetic log: %.1f MiB\n", double(g_size) / (1 << 20));
    printf("directory: %d logs, %.1f MiB\n", kDirLogs, double(g_dirSize) / (1 << 20));
    printf("log of small records: %.1f MiB\n", double(g_smallSize) / (1 << 20));
    // Into the page cache.
    Spawn({"cat", g_log}, nullptr);
    Spawn({"cat", g_small}, nullptr);
    Spawn({"sh", "-c", "cat \"$0\"/*.bin", g_dir}, nullptr);
    return true;
  }();
  return made;
}

void Run(benchmark::State& state, const std::vector<std::string>& args, const char* peakName,
         bool anyStatus = false, const uint64_t* bytes = &g_size) {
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
  state.SetBytesProcessed(int64_t(*bytes) * state.iterations());
}

const std::string kTool = LUM_BINLOG_TOOL;
void BM_Cat(benchmark::State& state) { Run(state, {"cat", g_log}, nullptr); }
void BM_Stats(benchmark::State& state) { Run(state, {kTool, "stats", g_log}, "stats"); }
void BM_Check(benchmark::State& state) { Run(state, {kTool, "check", g_log}, "check"); }
void BM_Json(benchmark::State& state) { Run(state, {kTool, "json", g_log}, "json"); }
void BM_Csv(benchmark::State& state) { Run(state, {kTool, "csv", "--kind", "DrawElements", g_log}, "csv"); }
void BM_Report(benchmark::State& state) { Run(state, {kTool, "report", "-o", g_html, g_log}, "report"); }
// A frame past the log's last one: the whole log read, each frame's pass
// records kept aside until it closes and let go (exit 1: no such frame).
void BM_FramePastTheLast(benchmark::State& state) {
  Run(state, {kTool, "frame", "4294967295", g_log}, "frame", true);
}
void BM_CheckWideRecords(benchmark::State& state) { Run(state, {kTool, "check", g_wide}, nullptr); }
void BM_CheckNarrowRecords(benchmark::State& state) { Run(state, {kTool, "check", g_narrow}, nullptr); }
void BM_StatsDirJ1(benchmark::State& state) { Run(state, {kTool, "stats", "-j1", g_dir}, nullptr, false, &g_dirSize); }
void BM_StatsDirJ8(benchmark::State& state) {
  Run(state, {kTool, "stats", "-j8", g_dir}, nullptr, false, &g_dirSize);
}
// A compressed log read by the tool, against its command decompressing into
// the tool through a pipe.
void BM_StatsGzip(benchmark::State& state) { Run(state, {kTool, "stats", g_gz}, nullptr); }
void BM_GunzipIntoStats(benchmark::State& state) {
  Run(state, {"sh", "-c", "gzip -dc \"$0\" | \"$1\" stats -", g_gz, kTool}, nullptr);
}
void BM_StatsZstd(benchmark::State& state) { Run(state, {kTool, "stats", g_zst}, nullptr); }
void BM_UnzstdIntoStats(benchmark::State& state) {
  Run(state, {"sh", "-c", "zstd -dcq \"$0\" | \"$1\" stats -", g_zst, kTool}, nullptr);
}
void BM_CatSmall(benchmark::State& state) { Run(state, {"cat", g_small}, nullptr, false, &g_smallSize); }
void BM_StatsSmall(benchmark::State& state) { Run(state, {kTool, "stats", g_small}, nullptr, false, &g_smallSize); }
void BM_CheckSmall(benchmark::State& state) { Run(state, {kTool, "check", g_small}, nullptr, false, &g_smallSize); }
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
LUM_PROCESS_BENCHMARK(BM_FramePastTheLast, kShort);
// The enumeration files take a tenth of a second: seven runs each too.
LUM_PROCESS_BENCHMARK(BM_CheckWideRecords, kShort);
LUM_PROCESS_BENCHMARK(BM_CheckNarrowRecords, kShort);
LUM_PROCESS_BENCHMARK(BM_StatsDirJ1, kShort);
LUM_PROCESS_BENCHMARK(BM_StatsDirJ8, kShort);
LUM_PROCESS_BENCHMARK(BM_StatsGzip, kLong);
LUM_PROCESS_BENCHMARK(BM_GunzipIntoStats, kLong);
LUM_PROCESS_BENCHMARK(BM_StatsZstd, kLong);
LUM_PROCESS_BENCHMARK(BM_UnzstdIntoStats, kLong);
LUM_PROCESS_BENCHMARK(BM_CatSmall, kShort);
LUM_PROCESS_BENCHMARK(BM_StatsSmall, kShort);
LUM_PROCESS_BENCHMARK(BM_CheckSmall, kShort);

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
  g_dir = LUM_BINLOG_BENCH_DIR "/lum_binlog_bench_logs";
  g_small = LUM_BINLOG_BENCH_DIR "/lum_binlog_bench_small.bin";
  g_gz = g_log + ".gz";
  g_zst = g_log + ".zst";
  lum_bench::BestTimeReporter reporter;
  const bool ok = lum_bench::RunWithDefaults(argc, argv, &reporter);
  // The subcommands not timed: their peak memory, from one run each.
  if (ok && g_size) {
    Spawn({kTool, "dump", g_log}, &g_peakKb["dump"]);
    Spawn({kTool, "schema", g_log}, &g_peakKb["schema"]);
  }
  for (const std::string& path : {g_log, g_wide, g_narrow, g_html, g_small, g_gz, g_zst}) unlink(path.c_str());
  Spawn({"rm", "-rf", g_dir}, nullptr);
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
  // frame keeps each frame's pass records aside as it reads, as the report
  // does: the report's bound.
  ratios.Add("frame past the last frame: time vs stats", Nanos(reporter, "BM_FramePastTheLast"), stats,
             lum_bench::AtMost(1.5));
  const double dirJ1 = Nanos(reporter, "BM_StatsDirJ1");
  ratios.Add("stats -j1 of 100 logs: time vs stats of one log of 100 times the size", dirJ1, stats,
             lum_bench::AtMost(1.3));
  ratios.Add("stats -j8 of 100 logs: speed vs -j1", dirJ1, Nanos(reporter, "BM_StatsDirJ8"), lum_bench::AtLeast(5));
  const double catSmall = Nanos(reporter, "BM_CatSmall");
  if (catSmall > 0) {
    ratios.Add("stats, records of 38 bytes: time vs cat FILE > /dev/null", Nanos(reporter, "BM_StatsSmall"), catSmall,
               lum_bench::AtMost(3));
    ratios.Add("check, records of 38 bytes: time vs cat FILE > /dev/null", Nanos(reporter, "BM_CheckSmall"), catSmall,
               lum_bench::AtMost(3));
  }
  ratios.Add("stats of a gzip log: time vs gzip -dc | stats -", Nanos(reporter, "BM_StatsGzip", kLong),
             Nanos(reporter, "BM_GunzipIntoStats", kLong), lum_bench::AtMost(1));
  ratios.Add("stats of a zstd log: time vs zstd -dc | stats -", Nanos(reporter, "BM_StatsZstd", kLong),
             Nanos(reporter, "BM_UnzstdIntoStats", kLong), lum_bench::AtMost(1));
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
