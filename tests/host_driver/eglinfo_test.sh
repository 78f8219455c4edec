#!/usr/bin/env bash
# eglinfo (Debian's mesa-utils), unmodified, on the surfaceless platform: its
# output and exit status through the library (lum-run, with the build tree's
# host driver) equal those straight on the system EGL, and the through run
# really loaded the host driver.
#   eglinfo_test.sh LUM_RUN WORKDIR
set -euo pipefail
source "$(dirname "$0")/real_programs.sh"
require_commands eglinfo
lum_run=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
export EGL_PLATFORM=surfaceless

# lum-run says nothing when no logs come out, so the outputs compare whole.
set +e
eglinfo >"$work/straight.txt" 2>&1
straight_status=$?
"$lum_run" -- eglinfo >"$work/through.txt" 2>&1
through_status=$?
set -e
echo "eglinfo: $(wc -l <"$work/straight.txt") lines, exit status $straight_status straight, $through_status through"
if ! diff -u "$work/straight.txt" "$work/through.txt"; then
  echo "FAIL: eglinfo output differs through the library" >&2
  exit 1
fi
[ "$straight_status" -eq "$through_status" ] || { echo "FAIL: exit status differs" >&2; exit 1; }
grep -q "Surfaceless platform" "$work/through.txt" || { echo "FAIL: no surfaceless platform listed" >&2; exit 1; }

# The same run once more, in a root of its own, with the linker's trace: the
# platform libEGL stood in for the system's and brought the library, which
# mapped the driver from its fixed path, and the driver opened the system's
# libEGL by its absolute path.
root=$work/root
"$lum_run" --root "$root" -- env LD_DEBUG=files eglinfo >/dev/null 2>"$work/trace.txt" || true
grep -q "file=libEGL.so.1 .*needed by" "$work/trace.txt"
grep -q "file=libLUMEGL_talven.so .*needed by $root/lib/libEGL.so.1" "$work/trace.txt" ||
  { echo "FAIL: the platform libEGL did not bring the library" >&2; exit 1; }
grep -q "file=./vendor/lib64/egl/libLUMGLESv2_talven.so .*dynamically loaded by $root/lib/libLUMEGL_talven.so" "$work/trace.txt" ||
  { echo "FAIL: the host driver was not loaded" >&2; exit 1; }
grep -q "file=/.*/libEGL.so.1 .*dynamically loaded by ./vendor/lib64/egl/libLUMGLESv2_talven.so" "$work/trace.txt" ||
  { echo "FAIL: the driver did not open the system libEGL" >&2; exit 1; }
echo "PASS: identical output through the library"
