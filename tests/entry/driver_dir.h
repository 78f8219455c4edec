// A scratch directory in which the test flavour of the library finds a fake
// driver at its fixed device path, and the recorder the fake drivers report to.
#pragma once

#include <string>

#include "tests/entry/fake_driver_recorder.h"
#include "tests/support/scratch_dir.h"

namespace lum_entry_test {

inline constexpr char kDriverPath[] = "vendor/lib64/egl/libLUMGLESv2_talven.so";

inline FakeDriverRecorder& Recorder() { return *LumFakeDriverRecorder(); }

class DriverDir : public lum_test::ScratchDir {
 public:
  DriverDir() = default;
  explicit DriverDir(const char* fakeDriver) { Install(fakeDriver); }

  // Makes the fixed driver path lead to `fakeDriver` (a built fake driver).
  void Install(const char* fakeDriver) const { Symlink(fakeDriver, kDriverPath); }
  void Uninstall() const { Remove(kDriverPath); }
};

}  // namespace lum_entry_test
