// Test access to the binary log's marker draw (test flavour only; the
// library side sits with the fault points, platform/fault.h).
#pragma once

// From the next LumBinLog::Init on, `marker` (1 to 253) stands in for the
// drawn definition marker; 0 goes back to the draw. The seeding with srand
// is unchanged either way.
extern "C" void LumTestSetBinLogMarker(int marker);

namespace lum_test {

class ScopedBinLogMarker {
 public:
  explicit ScopedBinLogMarker(int marker) { LumTestSetBinLogMarker(marker); }
  ~ScopedBinLogMarker() { LumTestSetBinLogMarker(0); }
  ScopedBinLogMarker(const ScopedBinLogMarker&) = delete;
  ScopedBinLogMarker& operator=(const ScopedBinLogMarker&) = delete;
};

}  // namespace lum_test
