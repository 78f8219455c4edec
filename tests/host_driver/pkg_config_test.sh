#!/usr/bin/env bash
# The README's "Writing a driver", followed to the letter: its driver.cpp and
# CMakeLists.txt are taken from the README itself, built with nothing but the
# installed package (once with its pkg-config flags, once with CMake's
# find_package), checked with lum-driver-check, and loaded through the
# library by a small EGL program, which must see the driver's answers
# (its derived LumLinkedList sorted) instead of the fallbacks.
#   pkg_config_test.sh PREFIX CXX CC WORKDIR LUM_RUN DRIVER_CHECK README [FLAGS]
# FLAGS (sanitizer options) go to every compile and link.
set -euo pipefail
prefix=$1 cxx=$2 cc=$3 work=$4 lum_run=$5 check=$6 readme=$7 flags=${8:-}
command -v pkg-config >/dev/null || { echo "SKIP: pkg-config is missing" >&2; exit 77; }
rm -rf "$work" && mkdir -p "$work/src"

# The fenced block after "<!-- writing-a-driver: NAME -->".
extract() {
  awk -v name="$1" '
    $0 == "<!-- writing-a-driver: " name " -->" { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}
for file in driver.cpp CMakeLists.txt; do
  extract "$file" >"$work/src/$file"
  [ -s "$work/src/$file" ] || { echo "FAIL: no $file in $readme" >&2; exit 1; }
done

# As the README says for C++ sources: Cflags, Libs and the cxxflags variable.
pc() { PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@"; }
pc_flags="$(pc --cflags --libs lumegl) $(pc --variable=cxxflags lumegl)"
echo "pkg-config lumegl: $pc_flags"
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -shared -fPIC -fvisibility=hidden -Wall -Wextra -Werror $flags \
  -o "$work/pkg-config/libLUMGLESv2_talven.so" "$work/src/driver.cpp" $pc_flags -Wl,--no-undefined

cmake -S "$work/src" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror $flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" >"$work/cmake.log" \
  || { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$work/cmake" >>"$work/cmake.log" || { cat "$work/cmake.log" >&2; exit 1; }

cat >"$work/client.c" <<'SOURCE'
#include <EGL/egl.h>
#include <stdio.h>
int main(void) {
  const char* vendor = eglQueryString(EGL_NO_DISPLAY, EGL_VENDOR);
  printf("vendor: %s\nerror: 0x%x\n", vendor ? vendor : "(none)", (unsigned)eglGetError());
  return 0;
}
SOURCE
# shellcheck disable=SC2086
"$cc" $flags -o "$work/client" "$work/client.c" -lEGL

for way in pkg-config cmake; do
  driver="$work/$way/libLUMGLESv2_talven.so"
  readelf -d "$driver" | grep -q "NEEDED.*\[libLUMEGL_talven.so\]" || { echo "FAIL: $way: no link to the library" >&2; exit 1; }
  if readelf -d "$driver" | grep -q "NEEDED.*\[libEGL"; then
    echo "FAIL: $way: the driver links libEGL" >&2
    exit 1
  fi
  "$check" --library "$prefix/lib/libLUMEGL_talven.so" "$driver" >"$work/$way.check" ||
    { cat "$work/$way.check" >&2; echo "FAIL: $way: lum-driver-check turns the driver away" >&2; exit 1; }
  out=$("$lum_run" --driver "$driver" --root "$work/root-$way" -- "$work/client")
  echo "$way: $out"
  if [ "$out" != "$(printf 'vendor: my driver, sorted 1 2 3\nerror: 0x3000')" ]; then
    echo "FAIL: $way: the program did not see the driver's answers" >&2
    exit 1
  fi
done
echo "PASS: the README's driver builds from the package alone (pkg-config and CMake) and is used"
