// The device root of a host driver test, and the system EGL opened straight
// for comparison.
//
// Every test process runs with lum-run (tests/host_driver/CMakeLists.txt), in
// a scratch device root of its own that is the current directory: the host
// driver at the library's fixed driver path (the test flavour looks under
// "."), and libLUMEGL_talven.so, the driver's runtime by soname, a link to
// the test flavour on the library path, so the driver binds to the copy the
// test links, as on a device it binds to the one library there is.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace lum_host_test {

inline constexpr char kDriverPath[] = "vendor/lib64/egl/libLUMGLESv2_talven.so";
inline constexpr char kPropertyFile[] = "data/local.prop";
inline constexpr char kLogDir[] = "data/misc/gpu";

class HostStage {
 public:
  // `properties`: lines for the property file, e.g. "debug.lum.binlog=1\n".
  explicit HostStage(const std::string& properties = "") {
    if (access(kDriverPath, F_OK) != 0) {
      ADD_FAILURE() << "no driver at ./" << kDriverPath << ": the test runs with lum-run, which stages it";
    }
    if (!properties.empty()) {
      FILE* file = fopen(kPropertyFile, "w");
      EXPECT_NE(file, nullptr) << kPropertyFile;
      if (file != nullptr) {
        fputs(properties.c_str(), file);
        fclose(file);
      }
    }
    setenv("EGL_PLATFORM", "surfaceless", 1);
  }

  // Takes the logs and properties away, so that lum-run removes the root.
  ~HostStage() {
    unlink(kPropertyFile);
    if (DIR* dir = opendir(kLogDir)) {
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') unlinkat(dirfd(dir), entry->d_name, 0);
      }
      closedir(dir);
    }
  }

  HostStage(const HostStage&) = delete;
  HostStage& operator=(const HostStage&) = delete;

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

// A GLES function of the system, straight. The test programs link no
// libGLESv2: in lum-run's root that name is the driver, and a program that
// loads it keeps the driver mapped (host_gles_test reaches the driver so).
template <typename F>
F SystemGl(const char* name) {
  static void* handle = dlopen(LUM_SYSTEM_GLES_PATH, RTLD_NOW | RTLD_LOCAL);
  return reinterpret_cast<F>(handle != nullptr ? dlsym(handle, name) : nullptr);
}
#define LUM_SYSTEM_GL(name) ::lum_host_test::SystemGl<decltype(&::name)>(#name)

}  // namespace lum_host_test
