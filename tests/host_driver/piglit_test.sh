#!/usr/bin/env bash
# A bounded set of piglit's GLES 2 and 3 tests (Debian's piglit), unmodified,
# on the surfaceless platform: each one that passes straight on the system
# GLES must pass through the library and the host driver, with binary logs
# on, and every log they leave must decode with no error and no warning.
# Debian's piglit takes its GL functions from libGL.so.1 (glXGetProcAddressARB),
# so its EGL calls go through the library and the driver, its GL calls to the
# system's dispatch directly.
#   piglit_test.sh LUM_RUN WORKDIR BINLOG_TOOL
set -euo pipefail
source "$(dirname "$0")/real_programs.sh"
bin=/usr/lib/x86_64-linux-gnu/piglit/bin
if [ ! -x "$bin/minmax_gles3" ]; then
  [ -n "${LUM_CI:-}" ] && { echo "FAIL: piglit is missing (CI installs it)" >&2; exit 1; }
  echo "SKIP: missing piglit; install Debian's piglit" >&2
  exit 77
fi
lum_run=$1 work=$2 binlog=$3
rm -rf "$work"
mkdir -p "$work"
export PIGLIT_PLATFORM=surfaceless_egl

# Draws, clears, framebuffer objects, copies, depth and stencil, formats,
# queries, shaders and the KHR debug functions; each well under a second.
tests=(draw_buffers_gles2 fbo_discard_gles2 fragdepth_gles2 glsl-fs-pointcoord_gles2 minmax_gles2 minmax_gles3
  multiple-shader-objects_gles2 texture-immutable-levels_gles3 read_depth_gles3 khr_debug-push-pop-group_gles3
  khr_debug-object-label_gles3 gles-3.0-drawarrays-vertexid oes_packed_depth_stencil-depth-stencil-texture_gles2
  link-no-vsfs_gles2 ext_color_buffer_float-draw_gles3 draw-vertices-half-float_gles2
  arb_base_instance-drawarrays_gles3 ext_polygon_offset_clamp-draw_gles2 s3tc-teximage_gles2)

result() { grep -o '"result": "[a-z]*"' | tail -1 | sed 's/.*: "\(.*\)"/\1/'; }
failed=0 compared=0
for t in "${tests[@]}"; do
  s=$(cd "$work" && timeout 30 "$bin/$t" -auto -fbo 2>&1 | result || true)
  [ "$s" = pass ] || { echo "$t: $s straight; not compared"; continue; }
  r=$("$lum_run" --root "$work/root" --binlog -- timeout 30 "$bin/$t" -auto -fbo 2>&1 | result || true)
  compared=$((compared + 1))
  if [ "$r" = pass ]; then echo "$t: pass both ways"; else echo "FAIL: $t: ${r:-no result} through the driver"; failed=1; fi
done
[ "$compared" -gt 0 ] || { echo "FAIL: no test passed straight" >&2; exit 1; }
logs=0
for log in "$work"/root/data/misc/gpu/lum_bin_log_*.bin; do
  [ -e "$log" ] || continue
  logs=$((logs + 1))
  out=$("$binlog" check "$log" 2>&1) || { echo "FAIL: $out"; failed=1; continue; }
  case $out in *" 0 warnings"*) ;; *) echo "FAIL: $out"; failed=1 ;; esac
done
echo "$compared tests compared, $logs binary logs checked"
[ "$logs" -gt 0 ] || { echo "FAIL: no binary log" >&2; exit 1; }
[ "$failed" -eq 0 ] && echo "PASS: piglit's GLES tests pass through the library"
exit "$failed"
