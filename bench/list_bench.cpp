// LumLinkedList against its baselines, measured in the same run and
// reported as ratios at the end:
//   - tail insertion plus front deletion against std::list<void*>;
//   - Search of 8 entries against a scan of an array of the same 8 values;
//   - Sort of 100,000 entries against std::list<void*>::sort.
// Both sorts use one comparison, CompareLess, which is kept out of line so
// that std::list pays the same call per comparison as LumLinkedList::Sort
// pays through its function pointer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <list>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "lum_linked_list.h"

namespace {

void* Value(uintptr_t n) { return reinterpret_cast<void*>(n); }

// --- Insertion at the tail plus deletion from the front ---------------------

void BM_PooledList_AppendPopFront(benchmark::State& state) {
  const int64_t n = state.range(0);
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
  std::list<void*> list;
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) list.push_back(Value(static_cast<uintptr_t>(i)));
    while (!list.empty()) list.pop_front();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_PooledList_AppendPopFront)->Arg(32)->Arg(1024)->Arg(100000);
BENCHMARK(BM_StdList_AppendPopFront)->Arg(32)->Arg(1024)->Arg(100000);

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

BENCHMARK(BM_PooledList_Search8);
BENCHMARK(BM_Array_Search8);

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
// building and the teardown are not timed.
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

BENCHMARK(BM_PooledList_Sort)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdList_Sort)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Ratios -----------------------------------------------------------------

// Console output, plus the time per iteration of every benchmark (the median
// when repeated) so that pairs can be compared once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool repeated = run.repetitions > 1;
      if (repeated ? (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                   : run.run_type != Run::RT_Iteration) {
        continue;
      }
      nanos_[run.run_name.str()] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "<subject> is N.Nx faster than <baseline>" when the subject wins, else
  // "<subject> takes N.Nx the time of <baseline>"; with the floor.
  void PrintRatio(const char* subject, const char* baseline, const char* label, const char* floor) const {
    auto s = nanos_.find(subject);
    auto b = nanos_.find(baseline);
    if (s == nanos_.end() || b == nanos_.end() || s->second <= 0) return;
    const double speedup = b->second / s->second;
    if (speedup >= 1.0) {
      printf("%-58s %.2fx faster than the baseline (%s)\n", label, speedup, floor);
    } else {
      printf("%-58s %.2fx the baseline's time (%s)\n", label, 1.0 / speedup, floor);
    }
  }

 private:
  std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\nRatios (same run):\n");
  reporter.PrintRatio("BM_PooledList_AppendPopFront/32", "BM_StdList_AppendPopFront/32",
                      "LumLinkedList append+pop front, 32 vs std::list", "floor: 3x faster");
  reporter.PrintRatio("BM_PooledList_AppendPopFront/1024", "BM_StdList_AppendPopFront/1024",
                      "LumLinkedList append+pop front, 1024 vs std::list", "floor: 3x faster");
  reporter.PrintRatio("BM_PooledList_AppendPopFront/100000", "BM_StdList_AppendPopFront/100000",
                      "LumLinkedList append+pop front, 100000 vs std::list", "floor: 2.5x faster");
  reporter.PrintRatio("BM_PooledList_Search8", "BM_Array_Search8", "LumLinkedList::Search, 8 entries vs array scan",
                      "ceiling: 1.3x the time");
  reporter.PrintRatio("BM_PooledList_Sort/100000", "BM_StdList_Sort/100000",
                      "LumLinkedList::Sort, 100000 vs std::list::sort", "ceiling: 0.8x the time");
  benchmark::Shutdown();
  return 0;
}
