// A scratch directory that stages the host driver at the library's fixed
// driver path (the test flavour looks under "."), optionally with system
// properties, and the system EGL opened straight for comparison.
//
// The test binaries link the test flavour of the library. The host driver
// names libLUMEGL_talven.so as its runtime; CTest puts a link of that name
// to the test flavour on LD_LIBRARY_PATH, so the driver binds to the copy
// already loaded, as on a device it binds to the one library there is.
#pragma once

#include <dlfcn.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace lum_host_test {

inline constexpr char kDriverPath[] = "vendor/lib64/egl/libLUMGLESv2_talven.so";

class HostStage : public lum_test::ScratchDir {
 public:
  // `properties`: lines for the property file, e.g. "debug.lum.binlog=1\n".
  explicit HostStage(const std::string& properties = "") {
    Symlink(LUM_HOST_DRIVER, kDriverPath);
    // The driver is also the GLES library of programs in the device root.
    Symlink(path() + "/" + kDriverPath, "lib/libGLESv2.so.2");
    if (!properties.empty()) WriteFile("data/local.prop", properties);
    // Where binary logs go in the test flavour.
    WriteFile("data/misc/gpu/.keep", "");
    setenv("EGL_PLATFORM", "surfaceless", 1);
  }

  // Whether the library has the driver mapped right now.
  static bool DriverMapped() {
    void* handle = dlopen((std::string("./") + kDriverPath).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
  }
};

// The system EGL, straight.
inline void* SystemEgl() {
  static void* handle = dlopen(LUM_SYSTEM_EGL_PATH, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

}  // namespace lum_host_test
