// The reader's decompressing source (tools/lum-binlog/reader/compressed.h)
// on a compressed synthetic log, against the decompressors alone in the same
// run: `gzip -dc FILE > /dev/null` and `zstd -dc FILE > /dev/null` (what a
// user pipes into the tool, without the tool), and the libraries' own
// read-and-decompress loops (zlib's inflate, libzstd's decompressStream) in
// this process. The source must add nothing to either.
//
// The log (256 MiB unless LUM_BINLOG_BENCH_SIZE says otherwise) is written
// by `lum-binlog synth` into the build folder, compressed there by the gzip
// and zstd commands at their default levels when the first benchmark runs,
// and removed at the end. A command is a process of its own, timed from
// spawn to exit; a loop in this process is timed from open to close.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/lum-binlog/reader/compressed.h"

extern char** environ;

namespace {

std::string g_log, g_gz, g_zst;
uint64_t g_size = 0;  // of the log, decompressed

// Runs argv with stdout to `out`; returns seconds, or -1 on failure.
double Spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool EnsureFiles() {
  static const bool made = [] {
    const char* size = getenv("LUM_BINLOG_BENCH_SIZE");
    if (Spawn({LUM_BINLOG_TOOL, "synth", "-o", g_log, "--size", size ? size : "256M"}) < 0) return false;
    if (Spawn({"gzip", "-c", g_log}, g_gz) < 0 || Spawn({"zstd", "-q", "-c", g_log}, g_zst) < 0) return false;
    struct stat st {}, gz {}, zst {};
    stat(g_log.c_str(), &st);
    stat(g_gz.c_str(), &gz);
    stat(g_zst.c_str(), &zst);
    g_size = uint64_t(st.st_size);
    printf("synthetic log: %.1f MiB, %.1f MiB as gzip, %.1f MiB as zstd\n", double(g_size) / (1 << 20),
           double(gz.st_size) / (1 << 20), double(zst.st_size) / (1 << 20));
    unlink(g_log.c_str());
    Spawn({"cat", g_gz, g_zst});  // into the page cache
    return true;
  }();
  return made;
}

constexpr size_t kIn = lumlog::Decompressor::kInputSize;
constexpr size_t kOut = 1u << 20;  // what the reader asks for at a time

// zlib's loop: read(2) into a buffer, inflate into another, members one
// after the other. The decompressed byte count, or 0 on an error.
uint64_t InflateLoop(int fd) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[kIn]), out(new uint8_t[kOut]);
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return 0;
  uint64_t total = 0;
  int r = Z_OK;
  for (;;) {
    if (z.avail_in == 0) {
      const ssize_t n = read(fd, in.get(), kIn);
      if (n <= 0) break;
      z.next_in = in.get();
      z.avail_in = uInt(n);
    }
    z.next_out = out.get();
    z.avail_out = kOut;
    r = inflate(&z, Z_NO_FLUSH);
    total += kOut - z.avail_out;
    if (r == Z_STREAM_END) {
      inflateReset(&z);
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      total = 0;
      break;
    }
  }
  inflateEnd(&z);
  return total;
}

uint64_t ZstdLoop(int fd) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[kIn]), out(new uint8_t[kOut]);
  ZSTD_DStream* d = ZSTD_createDStream();
  ZSTD_inBuffer src{in.get(), 0, 0};
  uint64_t total = 0;
  for (;;) {
    if (src.pos == src.size) {
      const ssize_t n = read(fd, in.get(), kIn);
      if (n <= 0) break;
      src = {in.get(), size_t(n), 0};
    }
    ZSTD_outBuffer dst{out.get(), kOut, 0};
    const size_t r = ZSTD_decompressStream(d, &dst, &src);
    if (ZSTD_isError(r)) {
      total = 0;
      break;
    }
    total += dst.pos;
  }
  ZSTD_freeDStream(d);
  return total;
}

uint64_t Ours(int fd, lumlog::Compression c) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[kOut]);
  lumlog::Decompressor d;
  std::string error;
  if (!d.Open(fd, c, &error)) return 0;
  uint64_t total = 0;
  for (ptrdiff_t n; (n = d.Read(out.get(), kOut)) > 0;) total += uint64_t(n);
  return d.Error().empty() ? total : 0;
}

void Command(benchmark::State& state, const char* command, const std::string& file) {
  if (!EnsureFiles()) return state.SkipWithError("writing the files failed");
  for (auto _ : state) {
    const double s = Spawn({command, "-dc", file});
    if (s < 0) return state.SkipWithError("the command failed");
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(int64_t(g_size) * state.iterations());
}

template <typename Loop>
void InProcess(benchmark::State& state, const std::string& file, Loop loop) {
  if (!EnsureFiles()) return state.SkipWithError("writing the files failed");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(file.c_str(), O_RDONLY);
    const uint64_t n = fd < 0 ? 0 : loop(fd);
    if (fd >= 0) close(fd);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (n != g_size) return state.SkipWithError("decompressed to the wrong size");
  }
  state.SetBytesProcessed(int64_t(g_size) * state.iterations());
}

void BM_GzipCommand(benchmark::State& state) { Command(state, "gzip", g_gz); }
void BM_GzipInflateLoop(benchmark::State& state) { InProcess(state, g_gz, InflateLoop); }
void BM_GzipDecompressor(benchmark::State& state) {
  InProcess(state, g_gz, [](int fd) { return Ours(fd, lumlog::Compression::kGzip); });
}
void BM_ZstdCommand(benchmark::State& state) { Command(state, "zstd", g_zst); }
void BM_ZstdLoop(benchmark::State& state) { InProcess(state, g_zst, ZstdLoop); }
void BM_ZstdDecompressor(benchmark::State& state) {
  InProcess(state, g_zst, [](int fd) { return Ours(fd, lumlog::Compression::kZstd); });
}
constexpr int kRepeats = 7;
#define LUM_ONCE_BENCHMARK(fn)                                                                                    \
  BENCHMARK(fn)->UseManualTime()->Iterations(1)->Repetitions(kRepeats)->ComputeStatistics("min", lum_bench::Min) \
      ->Unit(benchmark::kMillisecond)
LUM_ONCE_BENCHMARK(BM_GzipCommand);
LUM_ONCE_BENCHMARK(BM_GzipInflateLoop);
LUM_ONCE_BENCHMARK(BM_GzipDecompressor);
LUM_ONCE_BENCHMARK(BM_ZstdCommand);
LUM_ONCE_BENCHMARK(BM_ZstdLoop);
LUM_ONCE_BENCHMARK(BM_ZstdDecompressor);

double Nanos(const lum_bench::BestTimeReporter& reporter, const char* name) {
  return reporter.Nanos(std::string(name) + "/iterations:1/repeats:" + std::to_string(kRepeats) + "/manual_time");
}

}  // namespace

int main(int argc, char** argv) {
  g_log = LUM_BINLOG_BENCH_DIR "/compressed_bench.bin";
  g_gz = g_log + ".gz";
  g_zst = g_log + ".zst";
  lum_bench::BestTimeReporter reporter;
  const bool ok = lum_bench::RunWithDefaults(argc, argv, &reporter);
  for (const std::string& path : {g_log, g_gz, g_zst}) unlink(path.c_str());
  if (!ok) return 1;
  lum_bench::Ratios ratios;
  const double gzip = Nanos(reporter, "BM_GzipDecompressor"), zstd = Nanos(reporter, "BM_ZstdDecompressor");
  ratios.Add("gzip: Decompressor time vs gzip -dc FILE > /dev/null", gzip, Nanos(reporter, "BM_GzipCommand"),
             lum_bench::AtMost(1));
  ratios.Add("gzip: Decompressor time vs zlib's inflate loop", gzip, Nanos(reporter, "BM_GzipInflateLoop"),
             lum_bench::AtMost(1.05));
  ratios.Add("zstd: Decompressor time vs zstd -dc FILE > /dev/null", zstd, Nanos(reporter, "BM_ZstdCommand"),
             lum_bench::AtMost(1));
  ratios.Add("zstd: Decompressor time vs libzstd's decompressStream loop", zstd, Nanos(reporter, "BM_ZstdLoop"),
             lum_bench::AtMost(1.05));
  ratios.Print();
  benchmark::Shutdown();
  return 0;
}
