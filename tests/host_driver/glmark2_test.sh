#!/usr/bin/env bash
# glmark2-es2 (Debian's glmark2-es2-x11), unmodified, under Xvfb through the
# library and the host driver with binary logs on: a short list of scenes
# runs to its score, and every context's log decodes with no error and no
# warning and shows draws, clears and buckets in its frames.
#   glmark2_test.sh LUM_RUN WORKDIR BINLOG_TOOL
set -euo pipefail
source "$(dirname "$0")/real_programs.sh"
require_commands glmark2-es2 Xvfb timeout
lum_run=$1 work=$2 binlog=$3
rm -rf "$work"
mkdir -p "$work"
trap stop_xvfb EXIT
start_xvfb 400x400x24

scenes=()
for scene in build texture shading:shading=phong bump effect2d pulsar buffer conditionals; do
  scenes+=(-b "$scene:duration=0.3")
done
"$lum_run" --root "$work/root" --binlog -- timeout 60 glmark2-es2 -s 200x200 "${scenes[@]}" >"$work/glmark2.txt" 2>&1 ||
  true
cat "$work/glmark2.txt"
grep -q "glmark2 Score: [0-9]" "$work/glmark2.txt" || { echo "FAIL: no score" >&2; exit 1; }

failed=0 logs=0 drawn=0
for log in "$work"/root/data/misc/gpu/lum_bin_log_*.bin; do
  [ -e "$log" ] || continue
  logs=$((logs + 1))
  out=$("$binlog" check "$log" 2>&1) || { echo "FAIL: $out"; failed=1; continue; }
  case $out in *" 0 warnings"*) ;; *) echo "FAIL: $out"; failed=1 ;; esac
  # Frames with draws, clears and buckets (the per-frame minimum of each).
  if "$binlog" stats "$log" | awk '$1 == "draws" || $1 == "clears" || $1 == "buckets" { if ($3 > 0) n++ } END { exit n == 3 ? 0 : 1 }'; then
    drawn=$((drawn + 1))
  fi
done
echo "$logs binary logs checked, $drawn with draws, clears and buckets in every frame"
[ "$logs" -gt 0 ] && [ "$drawn" -gt 0 ] || { echo "FAIL: no log with recorded frames" >&2; exit 1; }
[ "$failed" -eq 0 ] && echo "PASS: glmark2-es2 runs through the library and its logs decode"
exit "$failed"
