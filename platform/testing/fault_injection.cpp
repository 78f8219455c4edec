// Fault injection for the test flavour only.
#include <atomic>

#include "lum_export.h"
#include "platform/fault.h"

namespace {

struct FaultState {
  std::atomic<int> skip{0};   // calls still let through before failing
  std::atomic<int> fails{0};  // calls still to fail
};

FaultState g_faults[static_cast<int>(lum_platform::Fault::kCount)];

std::atomic<int> g_binLogMarker{0};

}  // namespace

namespace lum_platform {

bool ShouldFail(Fault fault) {
  FaultState& state = g_faults[static_cast<int>(fault)];
  if (state.fails.load(std::memory_order_relaxed) <= 0) return false;
  if (state.skip.load(std::memory_order_relaxed) > 0) {
    if (state.skip.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
  }
  return state.fails.fetch_sub(1, std::memory_order_relaxed) > 0;
}

int TestBinLogMarker() {
  const int marker = g_binLogMarker.load(std::memory_order_relaxed);
  return marker >= 1 && marker <= 253 ? marker : 0;
}

}  // namespace lum_platform

// Lets `skip` calls of fault point `fault` through, then fails the next
// `fails` calls. Arming with fails 0 disarms the point.
extern "C" LUM_EXPORT void LumTestArmFault(int fault, int skip, int fails) {
  if (fault < 0 || fault >= static_cast<int>(lum_platform::Fault::kCount)) return;
  FaultState& state = g_faults[fault];
  state.fails.store(0, std::memory_order_relaxed);
  state.skip.store(skip, std::memory_order_relaxed);
  state.fails.store(fails, std::memory_order_relaxed);
}

// From the next LumBinLog::Init on, `marker` (1 to 253) stands in for the
// drawn definition marker; 0 goes back to the draw.
extern "C" LUM_EXPORT void LumTestSetBinLogMarker(int marker) {
  g_binLogMarker.store(marker, std::memory_order_relaxed);
}
