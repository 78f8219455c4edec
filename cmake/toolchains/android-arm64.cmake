# Android arm64-v8a through the NDK's own toolchain file.
#
# The NDK is found from -DLUM_ANDROID_NDK=<dir>, else the environment's
# ANDROID_NDK_HOME or ANDROID_NDK_ROOT. With ANDROID set, platform/ selects
# the real system log and system properties and the library links liblog;
# zlib, libdl and the C library are the NDK's system libraries. The C++
# library is linked statically, so the shipped library needs nothing at run
# time that the platform does not provide.

set(LUM_ANDROID_NDK "" CACHE PATH
  "Android NDK directory; empty: $ANDROID_NDK_HOME, else $ANDROID_NDK_ROOT")
set(_lum_ndk "${LUM_ANDROID_NDK}")
if(NOT _lum_ndk)
  set(_lum_ndk "$ENV{ANDROID_NDK_HOME}")
endif()
if(NOT _lum_ndk)
  set(_lum_ndk "$ENV{ANDROID_NDK_ROOT}")
endif()
if(NOT EXISTS "${_lum_ndk}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "No Android NDK at '${_lum_ndk}': set ANDROID_NDK_HOME or pass "
    "-DLUM_ANDROID_NDK=<ndk directory> (it must contain build/cmake/android.toolchain.cmake)")
endif()

set(ANDROID_ABI arm64-v8a CACHE STRING "Android ABI")
set(ANDROID_PLATFORM android-29 CACHE STRING "Lowest Android API level the library runs on")
set(ANDROID_STL c++_static CACHE STRING "C++ library: header templates only, linked statically")

# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUM_ANDROID_NDK)

include("${_lum_ndk}/build/cmake/android.toolchain.cmake")
