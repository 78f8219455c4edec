// LumLinkedList against its baselines, each pair measured in the same run
// and reported as ratios at the end:
//   - insertion at the tail plus deletion from the front, 32, 1,024 and
//     100,000 entries, against std::list<void*> (push_back, pop_front);
//   - Search of 8 entries against the same linear scan over an array of the
//     same 8 values;
//   - Sort of 100,000 random values against std::list<void*>::sort.
// Both sorts use one comparison, CompareLess, kept out of line: Sort calls
// it through its function pointer, std::list::sort through a lambda that
// calls it and tests for 1, so both pay one call per comparison.
//
// With 100,000 entries glibc's heap trimming can dominate: the pool releases
// each group as it empties, the freed groups merge into the top of the heap,
// and the heap is trimmed and grown again every round (brk calls and page
// faults), which std::list's small nodes in the fast bins never see. Whether
// it happens depends on what the process did before (glibc adapts its trim
// threshold, and other blocks can keep the freed groups off the top): run
// --benchmark_filter=PooledList_AppendPopFront/100000 alone to see it, and
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=1073741824 to rule it out.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "lum_linked_list.h"

namespace {

void* Value(uintptr_t n) { return reinterpret_cast<void*>(n); }

// --- Insertion at the tail plus deletion from the front ---------------------

// Both sides start from a trimmed heap, with nothing an earlier benchmark
// left in the heap's bins.
void BM_PooledList_AppendPopFront(benchmark::State& state) {
  const int64_t n = state.range(0);
  malloc_trim(0);
  LumLinkedList list;
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) list.InsertEntryAfterNode(list.tail, Value(static_cast<uintptr_t>(i)));
    while (list.head != nullptr) list.DeleteEntry(list.head);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdList_AppendPopFront(benchmark::State& state) {
  const int64_t n = state.range(0);
  malloc_trim(0);
  std::list<void*> list;
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) list.push_back(Value(static_cast<uintptr_t>(i)));
    while (!list.empty()) list.pop_front();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_PooledList_AppendPopFront)->ComputeStatistics("min", lum_bench::Min)->Arg(32)->Arg(1024)->Arg(100000);
BENCHMARK(BM_StdList_AppendPopFront)->ComputeStatistics("min", lum_bench::Min)->Arg(32)->Arg(1024)->Arg(100000);

// --- Search of 8 entries ----------------------------------------------------

constexpr uintptr_t kSearchValues[8] = {0x1010, 0x2020, 0x3030, 0x4040, 0x5050, 0x6060, 0x7070, 0x8080};

// The baseline: the same linear scan over a plain array, kept out of line
// like the library's Search.
__attribute__((noinline)) void* const* ArrayScan(void* const* array, unsigned count, void* value) {
  for (unsigned i = 0; i < count; ++i) {
    if (array[i] == value) return &array[i];
  }
  return nullptr;
}

// Every iteration looks up each of the 8 values once, so both sides walk
// 1 to 8 elements, 36 in all.
void BM_PooledList_Search8(benchmark::State& state) {
  LumLinkedList list;
  for (uintptr_t v : kSearchValues) list.InsertEntryAfterNode(list.tail, Value(v));
  for (auto _ : state) {
    for (uintptr_t v : kSearchValues) {
      void* value = Value(v);
      benchmark::DoNotOptimize(value);
      benchmark::DoNotOptimize(list.Search(value));
    }
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

void BM_Array_Search8(benchmark::State& state) {
  void* array[8];
  for (int i = 0; i < 8; ++i) array[i] = Value(kSearchValues[i]);
  for (auto _ : state) {
    for (uintptr_t v : kSearchValues) {
      void* value = Value(v);
      benchmark::DoNotOptimize(value);
      benchmark::DoNotOptimize(ArrayScan(array, 8, value));
    }
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

BENCHMARK(BM_PooledList_Search8)->ComputeStatistics("min", lum_bench::Min);
BENCHMARK(BM_Array_Search8)->ComputeStatistics("min", lum_bench::Min);

// --- Sort of 100,000 entries ------------------------------------------------

__attribute__((noinline)) int CompareLess(void* a, void* b) {
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b) ? 1 : 0;
}

const std::vector<uintptr_t>& SortInput(size_t n) {
  static std::vector<uintptr_t> values = [n] {
    std::mt19937_64 rng(20240607);
    std::vector<uintptr_t> v(n);
    for (uintptr_t& x : v) x = rng();
    return v;
  }();
  return values;
}

// Each iteration sorts a freshly built list of the same random values; the
// building and the teardown are not timed. The heap is trimmed after each
// teardown so that both lists are built in fresh, ascending memory (freed
// std::list nodes would otherwise come back in the shuffled order of the
// sorted list that freed them).
void BM_PooledList_Sort(benchmark::State& state) {
  const std::vector<uintptr_t>& input = SortInput(static_cast<size_t>(state.range(0)));
  alignas(LumLinkedList) unsigned char storage[sizeof(LumLinkedList)];
  for (auto _ : state) {
    state.PauseTiming();
    LumLinkedList* list = new (storage) LumLinkedList();
    for (uintptr_t v : input) list->InsertEntryAfterNode(list->tail, Value(v));
    state.ResumeTiming();
    list->Sort(CompareLess);
    benchmark::ClobberMemory();
    state.PauseTiming();
    list->~LumLinkedList();
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdList_Sort(benchmark::State& state) {
  const std::vector<uintptr_t>& input = SortInput(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto* list = new std::list<void*>();
    for (uintptr_t v : input) list->push_back(Value(v));
    state.ResumeTiming();
    list->sort([](void* a, void* b) { return CompareLess(a, b) == 1; });
    benchmark::ClobberMemory();
    state.PauseTiming();
    delete list;
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PooledList_Sort)->ComputeStatistics("min", lum_bench::Min)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdList_Sort)->ComputeStatistics("min", lum_bench::Min)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  lum_bench::BestTimeReporter reporter;
  if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;
  lum_bench::Ratios ratios;
  for (const char* n : {"32", "1024", "100000"}) {
    const std::string label = std::string("tail insert + front delete, ") + n + " entries: speed-up over std::list";
    ratios.Add(label, reporter.Nanos(std::string("BM_StdList_AppendPopFront/") + n),
               reporter.Nanos(std::string("BM_PooledList_AppendPopFront/") + n),
               lum_bench::AtLeast(std::string(n) == "100000" ? 2.5 : 3.0));
  }
  ratios.Add("Search of 8 entries: time vs an array scan", reporter.Nanos("BM_PooledList_Search8"),
             reporter.Nanos("BM_Array_Search8"), lum_bench::AtMost(1.3));
  ratios.Add("Sort of 100,000 entries: time vs std::list::sort", reporter.Nanos("BM_PooledList_Sort/100000"),
             reporter.Nanos("BM_StdList_Sort/100000"), lum_bench::AtMost(0.8));
  ratios.Print();
  benchmark::Shutdown();
  return 0;
}
