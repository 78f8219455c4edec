// Every fixed device path that the library opens, in one place.
//
// The shipped library uses the paths as they stand; nothing at run time can
// change them. The test flavour is built with LUM_DEVICE_ROOT "." so that a
// test reaches them inside its own scratch directory.
#pragma once

#ifndef LUM_DEVICE_ROOT
#define LUM_DEVICE_ROOT ""
#endif

#define LUM_DEVICE_PATH(path) LUM_DEVICE_ROOT path

namespace lum_paths {

inline constexpr const char kDriverLibrary[] =
    LUM_DEVICE_PATH("/vendor/lib64/egl/libLUMGLESv2_talven.so");
inline constexpr const char kCpuOnline[] = LUM_DEVICE_PATH("/sys/devices/system/cpu/online");
inline constexpr const char kCpuPresent[] = LUM_DEVICE_PATH("/sys/devices/system/cpu/present");
inline constexpr const char kGpuDataDir[] = LUM_DEVICE_PATH("/data/misc/gpu/");
// Host stand-in of the system properties only (platform/system_properties.h).
inline constexpr const char kPropertyFile[] = LUM_DEVICE_PATH("/data/local.prop");
// Temporary-file candidates, in the order they are tried; "%x" is the file's
// number, "%s" the process name.
inline constexpr const char kTempFileSdcard[] = LUM_DEVICE_PATH("/sdcard/%x.tmp");
inline constexpr const char kTempFileSdcard1[] = LUM_DEVICE_PATH("/storage/sdcard1/%x.tmp");
inline constexpr const char kTempFileLocalTmp[] = LUM_DEVICE_PATH("/data/local/tmp/%x.tmp");
inline constexpr const char kTempFileAppData[] = LUM_DEVICE_PATH("/data/data/%s/%x.tmp");

}  // namespace lum_paths
