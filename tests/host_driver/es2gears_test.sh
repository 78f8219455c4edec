#!/usr/bin/env bash
# es2gears_x11 (Debian's mesa-utils), unmodified, under Xvfb through the
# library: it renders, its frame rate report comes out, and a screenshot of
# the screen shows the three gears (red, green and blue pixels in number),
# not a blank window; with binary logs on, its log shows its draws in every
# frame.
#   es2gears_test.sh LIBRARY DRIVER WORKDIR BINLOG_TOOL
set -euo pipefail
source "$(dirname "$0")/stage.sh"
require_commands es2gears_x11 Xvfb xwd convert stdbuf timeout
library=$1 driver=$2 work=$3 binlog=$4
rm -rf "$work"
stage_root "$work" "$library" "$driver"
echo "debug.lum.binlog=1" >"$work/data/local.prop"
trap stop_xvfb EXIT
start_xvfb 400x400x24

# es2gears reports every 5 seconds; stdout is a file here, so line-buffer it.
through "$work" timeout -s INT 7 stdbuf -oL es2gears_x11 >"$work/gears.txt" 2>&1 &
gears=$!
sleep 2
xwd -root -silent | convert xwd:- "$work/screenshot.png"
wait "$gears" || true
cat "$work/gears.txt"
grep -q "frames in .* seconds = .* FPS" "$work/gears.txt" || { echo "FAIL: no frame rate report" >&2; exit 1; }

# Count strongly red, green and blue pixels (the three gears).
counts=$(convert "$work/screenshot.png" -depth 8 txt:- | awk -F'[(),]+' 'NR > 1 {
  r = $3; g = $4; b = $5
  if (r > 100 && r > 2 * g && r > 2 * b) red++
  else if (g > 100 && g > 2 * r && g > 2 * b) green++
  else if (b > 100 && b > 2 * r && b > 2 * g) blue++
} END { printf "%d %d %d", red, green, blue }')
read -r red green blue <<<"$counts"
echo "screenshot $work/screenshot.png: $red red, $green green, $blue blue pixels"
for n in "$red" "$green" "$blue"; do
  [ "$n" -ge 500 ] || { echo "FAIL: the screenshot does not show the three gears" >&2; exit 1; }
done
# Each gear is drawn with several calls: every frame has draws, and a clear.
log=$(ls "$work"/data/misc/gpu/lum_bin_log_*.bin)
"$binlog" stats "$log" >"$work/stats.txt"
awk '$1 == "draws" || $1 == "clears" { print; if ($3 > 0) n++ } END { exit n == 2 ? 0 : 1 }' "$work/stats.txt" ||
  { echo "FAIL: frames without draws or clears in $log" >&2; cat "$work/stats.txt" >&2; exit 1; }
echo "PASS: es2gears_x11 renders through the library"
