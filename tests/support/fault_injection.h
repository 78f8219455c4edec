// Test access to the fault points of the test flavour (platform/fault.h).
#pragma once

#include "platform/fault.h"

extern "C" void LumTestArmFault(int fault, int skip, int fails);

namespace lum_test {

// Fails `fails` calls of `fault` after letting `skip` through; disarmed at
// scope exit so one test cannot leak a fault into the next.
class ScopedFault {
 public:
  explicit ScopedFault(lum_platform::Fault fault, int skip = 0, int fails = 1) : fault_(fault) {
    LumTestArmFault(static_cast<int>(fault_), skip, fails);
  }
  ~ScopedFault() { LumTestArmFault(static_cast<int>(fault_), 0, 0); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

 private:
  lum_platform::Fault fault_;
};

}  // namespace lum_test
