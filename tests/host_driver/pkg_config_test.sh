#!/usr/bin/env bash
# A driver built with nothing but the installed package's pkg-config file:
# it compiles against the installed headers and links the installed library
# with every symbol resolved.
#   pkg_config_test.sh PREFIX CXX WORKDIR
set -euo pipefail
prefix=$1 cxx=$2 work=$3
command -v pkg-config >/dev/null || { echo "SKIP: pkg-config is missing" >&2; exit 77; }
rm -rf "$work" && mkdir -p "$work"
cat >"$work/driver.cpp" <<'SOURCE'
#include "lum_egl_entry.h"
#include "lum_memory.h"
extern "C" __attribute__((visibility("default"))) int32_t InitLum(LumEglInterface* table) {
  void* record = LumCalloc(64, LumAllocZeroFill, LumMemTypeDefault);
  LumFree(record, 0);
  return table != nullptr && table->size == sizeof(LumEglInterface) ? 1 : 0;
}
SOURCE
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs lumegl)
echo "pkg-config lumegl: $flags"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -shared -fPIC -o "$work/libdriver.so" "$work/driver.cpp" $flags -Wl,--no-undefined
readelf -d "$work/libdriver.so" | grep -q "NEEDED.*\[libLUMEGL_talven.so\]"
echo "PASS: a driver builds and links from the package alone"
