// Whether a test runs under user-mode emulation.
//
// The arm64 build starts every test binary through qemu-aarch64, and the
// toolchain file (cmake/toolchains/aarch64-linux-gnu.cmake) has the emulator
// set LUM_EMULATOR in the emulated process. A test that needs what the
// emulator does not provide skips itself there, so the skip and its reason
// show in the test output:
//
//   LUM_SKIP_UNDER_EMULATION("the emulator does not ...");
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace lum_test {

// The emulator's name, or null when the test runs natively.
inline const char* Emulator() {
  const char* name = std::getenv("LUM_EMULATOR");
  return name != nullptr && name[0] != '\0' ? name : nullptr;
}

}  // namespace lum_test

// Skips the current test when it runs emulated; `reason` says what is missing.
#define LUM_SKIP_UNDER_EMULATION(reason)                                      \
  do {                                                                        \
    if (const char* lum_emulator = ::lum_test::Emulator())                    \
      GTEST_SKIP() << "skipped under " << lum_emulator << ": " << (reason);  \
  } while (0)
