#!/usr/bin/env bash
# The platform libEGL.so.1 that lum-run stages in front of the library:
# - it exports exactly the functions that the Khronos header declares, as the
#   C preprocessor reads the header (not the build's generator);
# - a program linked against eglGetPlatformDisplay starts through lum-run and
#   gets a display (with the host driver);
# - for a driver that hands out no EGL 1.5 function, or hands back the
#   platform libEGL's own (a lookup in the global scope), each such call
#   returns the zero of its type and the next eglGetError EGL_BAD_ACCESS
#   (0x3002), the README's rule; a call that reaches the library in between
#   takes the error's place.
#   platform_egl_test.sh LUM_RUN PLATFORM_EGL EGL_INCLUDE_DIR CC CLIENT NULL_DRIVER LOOKUP_DRIVER HOST_DRIVER|none WORKDIR
set -euo pipefail
lum_run=$1 platform_egl=$2 include_dir=$3 cc=$4 client=$5 null_driver=$6 lookup_driver=$7 host_driver=$8 work=$9
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every function the header declares (prototypes on), and nothing else.
echo '#include <EGL/egl.h>' | "$cc" -E -P -x c -DEGL_EGL_PROTOTYPES=1 -I "$include_dir" - |
  grep -v '^ *typedef' | grep -o '\begl[A-Za-z0-9_]* *(' | tr -d ' (' | sort -u >"$work/header.txt"
nm -D --defined-only "$platform_egl" | awk '{print $NF}' | sort -u >"$work/exports.txt"
[ "$(wc -l <"$work/header.txt")" -ge 44 ] || fail "the header gave only $(wc -l <"$work/header.txt") functions"
diff -u "$work/header.txt" "$work/exports.txt" >"$work/exports.diff" ||
  fail "the platform libEGL's exports differ from the header's functions (- header, + exports): $(cat "$work/exports.diff")"

# A call that comes back to itself loops for ever (a tail call): status 124.
run() {
  set +e
  out=$(timeout 20 "$lum_run" "$@" 2>&1)
  status=$?
  set -e
}

if [ "$host_driver" != none ]; then
  run --driver "$host_driver" -- "$client" display
  [ "$status" -eq 0 ] && grep -q "^display initialised: EGL 1\.[0-9]" <<<"$out" ||
    fail "eglGetPlatformDisplay through lum-run: status $status: $out"
fi

expected='eglGetPlatformDisplay EGL_NO_DISPLAY
error 0x3002
again 0x300b
eglCreateSync EGL_NO_SYNC
eglGetDisplay a display
after 0x300b
eglCreatePlatformWindowSurface EGL_NO_SURFACE
error 0x3002'
for driver in "$null_driver" "$lookup_driver"; do
  run --driver "$driver" -- "$client" missing
  [ "$status" -eq 0 ] && [ "$out" = "$expected" ] ||
    fail "$(basename "$driver"): status $status, output:
$out
expected:
$expected"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
