// The binary log's record paths against their baselines, in one run:
//   - a fixed-field record (DrawArrays: 18 bytes) through LumBinLog, against
//     one fwrite per field (the plain reading of the format), one fwrite per
//     record, and a copy of the same bytes into a memory buffer;
//   - the text records (DriverFlow, KHRPrint) against vsnprintf plus one
//     fwrite, with the heap allocations per record counted;
//   - LumProcessKHRPrint in mode 0 with a callback, against calling the
//     callback directly under an uncontended LumMutex.
// The log is created in a scratch directory through the test flavour (its
// fixed directory does not exist on a host); every stream writes to
// /dev/null through the same 64 KiB buffer.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "lum_bin_log.h"
#include "lum_khr_debug.h"
#include "lum_mutex.h"

// Heap calls made anywhere in the process while counting is on: the record
// paths must make none.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_heapCalls{0};
inline void CountHeapCall() {
  if (g_counting.load(std::memory_order_relaxed)) g_heapCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace
extern "C" void* malloc(size_t size) {
  CountHeapCall();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  CountHeapCall();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  CountHeapCall();
  return __libc_realloc(block, size);
}
extern "C" void free(void* block) { __libc_free(block); }

namespace {

constexpr size_t kStreamBuffer = 64 * 1024;

// A /dev/null stream with its own buffer, so that no benchmark pays for a
// different buffering or for the disk.
struct NullStream {
  NullStream() {
    file = fopen("/dev/null", "wb");
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
  }
  ~NullStream() { fclose(file); }
  FILE* file;
  char buffer[kStreamBuffer];
};

// One log for the whole program, its file swapped for a /dev/null stream.
struct BenchLog {
  BenchLog() {
    char dir[] = "/tmp/lum-binlog-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
    scratch = dir;
    mkdir("data", 0755);
    mkdir("data/misc", 0755);
    mkdir("data/misc/gpu", 0755);
    settings.binLogChunkSize = 4096;
    instance.settings = &settings;
    device.instance = &instance;
    context.device = &device;
    context.debugLock = LumMutex::Create(LumMutexLevelNone, 0);
    log = LumBinLog::Create(&context);
    if (log == nullptr) abort();
    ownFile = log->file;
    log->file = stream.file;
    log->DrawArrays(0, 0, 0, 0);  // definitions out of the way
    log->DriverFlow("x");
    context.binLog = log;
  }
  ~BenchLog() {
    log->file = ownFile;
    log->Destroy(&context);
    context.debugLock->Destroy();
    std::filesystem::remove_all(scratch);
  }
  std::string scratch;
  LumDriverSettings settings{};
  LumInstance instance{};
  LumDevice device{};
  LumContext context{};
  LumBinLog* log = nullptr;
  FILE* ownFile = nullptr;
  NullStream stream;
};

BenchLog& Log() {
  static BenchLog log;
  return log;
}

// --- fixed-field record -------------------------------------------------

void BM_DrawArrays_LumBinLog(benchmark::State& state) {
  LumBinLog* log = Log().log;
  uint32_t i = 0;
  for (auto _ : state) log->DrawArrays(4, i++, 36, 1);
}
BENCHMARK(BM_DrawArrays_LumBinLog)->ComputeStatistics("min", lum_bench::Min);

// The same 18 bytes, each piece its own fwrite.
__attribute__((noinline)) void DrawArraysPerField(FILE* file, uint8_t id, uint8_t end, uint32_t a, uint32_t b,
                                                  uint32_t c, uint32_t d) {
  fwrite(&id, 1, 1, file);
  fwrite(&a, 4, 1, file);
  fwrite(&b, 4, 1, file);
  fwrite(&c, 4, 1, file);
  fwrite(&d, 4, 1, file);
  fwrite(&end, 1, 1, file);
}

void BM_DrawArrays_FwritePerField(benchmark::State& state) {
  NullStream stream;
  uint32_t i = 0;
  for (auto _ : state) DrawArraysPerField(stream.file, 0x4C, 0x42, 4, i++, 36, 1);
}
BENCHMARK(BM_DrawArrays_FwritePerField)->ComputeStatistics("min", lum_bench::Min);

__attribute__((noinline)) void DrawArraysPerRecord(FILE* file, uint8_t id, uint8_t end, uint32_t a, uint32_t b,
                                                   uint32_t c, uint32_t d) {
  uint8_t bytes[18];
  bytes[0] = id;
  memcpy(bytes + 1, &a, 4);
  memcpy(bytes + 5, &b, 4);
  memcpy(bytes + 9, &c, 4);
  memcpy(bytes + 13, &d, 4);
  bytes[17] = end;
  fwrite(bytes, 1, sizeof bytes, file);
}

void BM_DrawArrays_FwritePerRecord(benchmark::State& state) {
  NullStream stream;
  uint32_t i = 0;
  for (auto _ : state) DrawArraysPerRecord(stream.file, 0x4C, 0x42, 4, i++, 36, 1);
}
BENCHMARK(BM_DrawArrays_FwritePerRecord)->ComputeStatistics("min", lum_bench::Min);

// The floor: the bytes copied into a memory buffer, emptied when full.
__attribute__((noinline)) void DrawArraysToMemory(uint8_t* buffer, size_t* used, uint8_t id, uint8_t end, uint32_t a,
                                                  uint32_t b, uint32_t c, uint32_t d) {
  if (*used + 18 > kStreamBuffer) *used = 0;
  uint8_t* at = buffer + *used;
  at[0] = id;
  memcpy(at + 1, &a, 4);
  memcpy(at + 5, &b, 4);
  memcpy(at + 9, &c, 4);
  memcpy(at + 13, &d, 4);
  at[17] = end;
  *used += 18;
}

void BM_DrawArrays_Memcpy(benchmark::State& state) {
  static uint8_t buffer[kStreamBuffer];
  size_t used = 0;
  uint32_t i = 0;
  for (auto _ : state) {
    DrawArraysToMemory(buffer, &used, 0x4C, 0x42, 4, i++, 36, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawArrays_Memcpy)->ComputeStatistics("min", lum_bench::Min);

// --- text records ---------------------------------------------------------

void BM_DriverFlow_LumBinLog(benchmark::State& state) {
  LumBinLog* log = Log().log;
  uint32_t i = 0;
  for (auto _ : state) log->DriverFlow("bucket %u flushed: %s", i++, "out of space");
}
BENCHMARK(BM_DriverFlow_LumBinLog)->ComputeStatistics("min", lum_bench::Min);

void KhrPrint(LumBinLog* log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->KHRPrint(LumDebugSourceApi, LumDebugTypePerformance, LumDebugSeverityLow, format, args);
  va_end(args);
}

void BM_KHRPrint_LumBinLog(benchmark::State& state) {
  LumBinLog* log = Log().log;
  uint32_t i = 0;
  for (auto _ : state) KhrPrint(log, "bucket %u flushed: %s", i++, "out of space");
}
BENCHMARK(BM_KHRPrint_LumBinLog)->ComputeStatistics("min", lum_bench::Min);

// The floor of a text record: format once into a stack buffer, one fwrite.
__attribute__((noinline)) void TextFloor(FILE* file, const char* format, ...) {
  char text[1 + 4096 + 1];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text + 1, 4096, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n > 4095) n = 4095;
  text[0] = 0x4D;
  text[n + 2] = 0x42;
  fwrite(text, 1, static_cast<size_t>(n) + 3, file);
}

void BM_DriverFlow_VsnprintfFwrite(benchmark::State& state) {
  NullStream stream;
  uint32_t i = 0;
  for (auto _ : state) TextFloor(stream.file, "bucket %u flushed: %s", i++, "out of space");
}
BENCHMARK(BM_DriverFlow_VsnprintfFwrite)->ComputeStatistics("min", lum_bench::Min);

// --- KHR delivery -----------------------------------------------------------

std::atomic<uint64_t> g_delivered{0};
void Callback(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, const char*, const void*) {
  g_delivered.fetch_add(1, std::memory_order_relaxed);
}
LumKhrDebugProc volatile g_callback = Callback;

void BM_ProcessKHRPrint_Mode0Callback(benchmark::State& state) {
  BenchLog& bench = Log();
  bench.context.logFlags = 0;  // no binary-log copy
  bench.settings.khrFilterMode = 0;
  bench.context.debugCallback = g_callback;
  for (auto _ : state) {
    LumProcessKHRPrint(&bench.context, LumDebugSourceApi, LumDebugTypePerformance, LumDebugSeverityLow, 7, -1,
                       "draw call uses a slow path");
  }
  bench.context.logFlags = LumContextLogFlagBinLog;
  bench.context.debugCallback = nullptr;
}
BENCHMARK(BM_ProcessKHRPrint_Mode0Callback)->ComputeStatistics("min", lum_bench::Min);

// What delivery cannot avoid: the lock and the callback with its arguments.
void BM_CallbackUnderLumMutex(benchmark::State& state) {
  LumMutex* lock = Log().context.debugLock;
  const char* text = "draw call uses a slow path";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    lock->Lock();
    g_callback(0x8246, 0x8250, 7, 0x9148, static_cast<int32_t>(strlen(text)), text, nullptr);
    lock->Unlock();
  }
}
BENCHMARK(BM_CallbackUnderLumMutex)->ComputeStatistics("min", lum_bench::Min);

// Prints numerator / denominator, with the goal and whether it was met.
void Ratio(const lum_bench::BestTimeReporter& reporter, const char* label, const char* numerator,
           const char* denominator, double goal, bool atLeast) {
  const double top = reporter.Nanos(numerator), bottom = reporter.Nanos(denominator);
  if (top <= 0 || bottom <= 0) {
    printf("  %-66s not measured in this run\n", label);
    return;
  }
  const double ratio = top / bottom;
  if (goal == 0) {
    printf("  %-66s %7.2fx\n", label, ratio);
    return;
  }
  const bool met = atLeast ? ratio >= goal : ratio <= goal;
  printf("  %-66s %7.2fx  (goal %s %.1fx)  %s\n", label, ratio, atLeast ? "at least" : "at most", goal,
         met ? "met" : "MISSED");
}

// Heap calls made by `count` calls of `record`.
template <typename Record>
uint64_t HeapCalls(int count, Record record) {
  g_heapCalls.store(0);
  g_counting.store(true);
  for (int i = 0; i < count; ++i) record(i);
  g_counting.store(false);
  return g_heapCalls.load();
}

}  // namespace

int main(int argc, char** argv) {
  Log();
  lum_bench::BestTimeReporter reporter;
  if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;

  printf("\nRatios (best of the repetitions, same run):\n");
  Ratio(reporter, "DrawArrays: one fwrite per field / LumBinLog (times faster)", "BM_DrawArrays_FwritePerField",
        "BM_DrawArrays_LumBinLog", 3.0, true);
  Ratio(reporter, "DrawArrays: one fwrite per record / LumBinLog", "BM_DrawArrays_FwritePerRecord",
        "BM_DrawArrays_LumBinLog", 0, true);
  Ratio(reporter, "DrawArrays: LumBinLog / memcpy into a buffer (times the cost)", "BM_DrawArrays_LumBinLog",
        "BM_DrawArrays_Memcpy", 0, false);
  Ratio(reporter, "DrawArrays: one fwrite per field / memcpy", "BM_DrawArrays_FwritePerField", "BM_DrawArrays_Memcpy",
        0, false);
  Ratio(reporter, "DriverFlow: LumBinLog / vsnprintf + one fwrite", "BM_DriverFlow_LumBinLog",
        "BM_DriverFlow_VsnprintfFwrite", 0, false);
  Ratio(reporter, "KHRPrint: LumBinLog / vsnprintf + one fwrite", "BM_KHRPrint_LumBinLog",
        "BM_DriverFlow_VsnprintfFwrite", 0, false);
  Ratio(reporter, "LumProcessKHRPrint mode 0 / callback under LumMutex", "BM_ProcessKHRPrint_Mode0Callback",
        "BM_CallbackUnderLumMutex", 1.5, false);

  LumBinLog* log = Log().log;
  LumContext* context = &Log().context;
  const uint64_t draws = HeapCalls(100000, [&](int i) { log->DrawArrays(4, i, 3, 1); });
  const uint64_t flows = HeapCalls(100000, [&](int i) { log->DriverFlow("frame %d", i); });
  const uint64_t khr = HeapCalls(100000, [&](int i) {
    KhrPrint(log, "frame %d", i);
    LumProcessKHRPrint(context, LumDebugSourceApi, LumDebugTypeOther, LumDebugSeverityLow, 1, -1, "m %d", i);
  });
  printf(
      "\nHeap calls in 100000 records (goal 0): DrawArrays %llu, DriverFlow %llu, KHRPrint and "
      "LumProcessKHRPrint %llu  %s\n",
      static_cast<unsigned long long>(draws), static_cast<unsigned long long>(flows),
      static_cast<unsigned long long>(khr), draws + flows + khr == 0 ? "met" : "MISSED");
  benchmark::Shutdown();
  return 0;
}
