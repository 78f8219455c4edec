#!/usr/bin/env bash
# What `cmake --install` puts into a prefix: the sdk and the tools by
# default, each tool runnable from there (lum-driver-check finding the
# installed library by itself); the test flavour only when its component is
# asked for.
#   install_test.sh BUILD_DIR WORKDIR HOST_DRIVER
set -euo pipefail
build=$1 work=$2 driver=$3
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "FAIL: $*" >&2; exit 1; }
for file in bin/lum-binlog bin/lum-driver-check lib/libLUMEGL_talven.so lib/pkgconfig/lumegl.pc \
  lib/cmake/LumEgl/LumEglConfig.cmake include/lumegl/lum_egl_entry.h include/lumegl/lum_bin_log_enums.h; do
  [ -e "$prefix/$file" ] || fail "a plain install has no $file"
done
[ ! -e "$prefix/lib/libLUMEGL_talven_testing.so" ] || fail "a plain install carries the test flavour"
# Never a libEGL.so.1 where the prefix's programs would take it for the system's.
[ -z "$(find "$prefix" -name 'libEGL.so*')" ] || fail "a plain install carries a libEGL"
if [ -e "$build/tools/lum-run/lum-run" ]; then
  [ -x "$prefix/bin/lum-run" ] || fail "a plain install has no bin/lum-run"
fi

# The tools run from the prefix alone.
env -u LD_LIBRARY_PATH "$prefix/bin/lum-binlog" --help >/dev/null || fail "the installed lum-binlog does not run"
(cd "$work" && env -u LD_LIBRARY_PATH "$prefix/bin/lum-binlog" synth -o synth.bin --size 64K >/dev/null) ||
  fail "the installed lum-binlog cannot synthesise a log"
env -u LD_LIBRARY_PATH "$prefix/bin/lum-binlog" check "$work/synth.bin" >/dev/null || fail "the synthetic log is bad"
env -u LD_LIBRARY_PATH "$prefix/bin/lum-driver-check" "$driver" >"$work/check.txt" ||
  { cat "$work/check.txt" >&2; fail "the installed lum-driver-check turns the host driver away"; }
checked=$(sed -n 's/^library:  //p' "$work/check.txt")
[ "$(realpath "$checked")" = "$(realpath "$prefix/lib/libLUMEGL_talven.so")" ] ||
  { cat "$work/check.txt" >&2; fail "the installed lum-driver-check did not check against the installed library"; }

cmake --install "$build" --prefix "$prefix" --component host-testing >>"$work/install.log"
[ -e "$prefix/lib/libLUMEGL_talven_testing.so" ] || fail "--component host-testing installs no test flavour"
[ "$(cd "$prefix" && find . -name 'libEGL.so*')" = ./lib/lumegl/libEGL.so.1 ] ||
  fail "--component host-testing installs no platform libEGL, or not in lib/lumegl alone"
# The installed lum-run stages the installed pair.
if [ -x "$prefix/bin/lum-run" ]; then
  staged=$(env -u LD_LIBRARY_PATH "$prefix/bin/lum-run" --driver "$driver" -- readlink -f lib/libEGL.so.1 lib/libLUMEGL_talven.so) ||
    fail "the installed lum-run does not run: $staged"
  [ "$staged" = "$(printf '%s\n%s' "$(realpath "$prefix/lib/lumegl/libEGL.so.1")" "$(realpath "$prefix/lib/libLUMEGL_talven_testing.so")")" ] ||
    fail "the installed lum-run staged $staged"
fi
echo "PASS: sdk and tools by default, the test flavour and the platform libEGL on request"
