// The floor for an export: a small shared library whose one function calls
// through a table, reached from the benchmark through a PLT entry, exactly
// as an EGL client reaches an export that calls its slot.
#include <cstdint>

namespace {

struct FloorTable {
  int32_t (*target)();
};

FloorTable g_floorTable;

}  // namespace

extern "C" __attribute__((visibility("default"))) void LumBenchFloorSetTarget(int32_t (*target)()) {
  g_floorTable.target = target;
}

extern "C" __attribute__((visibility("default"))) int32_t LumBenchFloorCall() { return g_floorTable.target(); }
