// Runs the demo (samples/gles_demo.cpp) in the current test's root, as
// `./run demo` does, for the tests of its log.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace lum_host_test {

// The demo's output; false when it did not run to its end. The demo is
// built with the suite's sanitizers. Mesa's races are let through as for the
// driver's tests; its leaks cannot be: the demo's eglTerminate unloads
// Mesa's driver, whose allocations kept to the end then come from an unknown
// module, which no suppression names. So leaks are not checked in the demo
// (the driver's tests check them with Mesa loaded), its other errors are.
inline bool RunDemo(const std::string& png, std::string* output) {
  FILE* demo = popen(("ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=halt_on_error=1:suppressions=" LUM_TSAN_SUPPRESSIONS
                      " '" LUM_GLES_DEMO "' " + png + " 2").c_str(),
                     "r");
  if (demo == nullptr) return false;
  for (int c = fgetc(demo); c != EOF; c = fgetc(demo)) output->push_back(static_cast<char>(c));
  const int status = pclose(demo);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lum_host_test
