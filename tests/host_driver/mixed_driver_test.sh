#!/usr/bin/env bash
# A driver of one C and one C++ source, built under -Werror with nothing but
# the installed package: with pkg-config (Cflags for both languages, the
# cxxflags variable for C++), with CMake's find_package, and with CMake where
# the EGL headers exist but no GL or EGL library does (a find root holding
# only the headers). Each build must link with --no-undefined (so the C++
# source got -fno-rtti: its class derives from LumLinkedList) and pass
# lum-driver-check.
#   mixed_driver_test.sh PREFIX CC CXX WORKDIR DRIVER_CHECK EGL_INCLUDE_DIR [FLAGS]
# EGL_INCLUDE_DIR holds the system's EGL/ and KHR/ headers; FLAGS
# (sanitizer options) go to every compile and link.
set -euo pipefail
prefix=$1 cc=$2 cxx=$3 work=$4 check=$5 egl_include=$6 flags=${7:-}
command -v pkg-config >/dev/null || { echo "SKIP: pkg-config is missing" >&2; exit 77; }
rm -rf "$work" && mkdir -p "$work/src"
warnings="-Wall -Wextra -Werror"

cat >"$work/src/vendor.c" <<'SOURCE'
/* The C half: the vendor text. It includes the EGL headers, as a driver's C
   code would, so that their path reaches C compiles too. */
#include <EGL/egl.h>
#include <stdio.h>

const char* my_vendor(EGLint name);

const char* my_vendor(EGLint name) {
  static char text[32];
  if (name != EGL_VENDOR) return NULL;
  snprintf(text, sizeof text, "mixed driver");
  return text;
}
SOURCE

cat >"$work/src/driver.cpp" <<'SOURCE'
// The C++ half: InitLum, and a class deriving from the runtime's list (it
// needs -fno-rtti: the library has no typeinfo for LumLinkedList).
#include "lum_egl_entry.h"

extern "C" const char* my_vendor(EGLint name);

namespace {
class Numbers : public LumLinkedList {};
const char* QueryString(EGLDisplay, EGLint name) { return my_vendor(name); }
}  // namespace

int32_t InitLum(LumEglInterface* table) {
  Numbers numbers;
  numbers.InsertEntryAfterNode(nullptr, &numbers);
  table->eglQueryString = QueryString;
  return 1;
}
SOURCE

cat >"$work/src/CMakeLists.txt" <<'SOURCE'
cmake_minimum_required(VERSION 3.25)
project(MixedDriver LANGUAGES C CXX)
find_package(LumEgl 0.1 REQUIRED)
add_library(my_driver SHARED driver.cpp vendor.c)
set_target_properties(my_driver PROPERTIES OUTPUT_NAME LUMGLESv2_talven
  CXX_STANDARD 17 CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden)
target_link_libraries(my_driver PRIVATE LumEgl::LUMEGL_talven)
target_link_options(my_driver PRIVATE -Wl,--no-undefined)
SOURCE

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A build's log on failure, and the driver through the checker on success.
checked() {
  local way=$1 log=$2
  local driver=$work/$way/libLUMGLESv2_talven.so
  if [ ! -e "$driver" ]; then
    cat "$log" >&2
    fail "$way: the mixed driver does not build"
    return
  fi
  if ! "$check" --library "$prefix/lib/libLUMEGL_talven.so" "$driver" >"$work/$way.check"; then
    cat "$work/$way.check" >&2
    fail "$way: lum-driver-check turns the driver away"
    return
  fi
  echo "$way: builds under -Werror and is used"
}

# pkg-config: Cflags for the C source, Cflags and cxxflags for the C++ one.
pc() { PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@"; }
mkdir -p "$work/pkg-config"
{
  echo "Cflags: $(pc --cflags lumegl)"
  echo "cxxflags: $(pc --variable=cxxflags lumegl)"
  # shellcheck disable=SC2046,SC2086
  "$cc" -c -fPIC -fvisibility=hidden $warnings $flags -o "$work/pkg-config/vendor.o" "$work/src/vendor.c" \
    $(pc --cflags lumegl) &&
    "$cxx" -c -std=c++17 -fPIC -fvisibility=hidden $warnings $flags -o "$work/pkg-config/driver.o" \
      "$work/src/driver.cpp" $(pc --cflags lumegl) $(pc --variable=cxxflags lumegl) &&
    "$cxx" -shared $flags -o "$work/pkg-config/libLUMGLESv2_talven.so" "$work/pkg-config/driver.o" \
      "$work/pkg-config/vendor.o" $(pc --libs lumegl) -Wl,--no-undefined
} >"$work/pkg-config.log" 2>&1 || true
checked pkg-config "$work/pkg-config.log"

# CMake, as a driver build on this machine does.
cmake_build() {
  local way=$1
  shift
  { cmake -S "$work/src" -B "$work/$way-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      "-DCMAKE_C_FLAGS=$warnings $flags" "-DCMAKE_CXX_FLAGS=$warnings $flags" \
      "-DCMAKE_SHARED_LINKER_FLAGS=$flags" -DCMAKE_LIBRARY_OUTPUT_DIRECTORY="$work/$way" "$@" &&
      cmake --build "$work/$way-build" -v; } >"$work/$way.log" 2>&1 || true
  checked "$way" "$work/$way.log"
}
cmake_build cmake

# A find root with the EGL headers and no library at all, as a sysroot that
# ships headers only: the package must find the headers there and ask for no
# GL or EGL library. The headers' copy carries a mark, so that the compile is
# seen to take them from the find root.
sysroot=$work/sysroot
mkdir -p "$sysroot/usr/include"
cp -R "$egl_include/EGL" "$egl_include/KHR" "$sysroot/usr/include/"
echo '#define LUM_TEST_EGL_FROM_FIND_ROOT 1' >>"$sysroot/usr/include/EGL/egl.h"
printf '#ifndef LUM_TEST_EGL_FROM_FIND_ROOT\n#error the EGL headers do not come from the find root\n#endif\n' \
  >>"$work/src/driver.cpp"
cmake_build headers-only -DCMAKE_FIND_ROOT_PATH="$sysroot" -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=NEVER

[ "$failures" -eq 0 ] || exit 1
echo "PASS: a C and C++ driver builds under -Werror from the package (pkg-config, CMake, EGL headers alone)"
