#!/usr/bin/env bash
# es2gears_x11 (Debian's mesa-utils), unmodified, under Xvfb through the
# library: it renders, its frame rate report comes out, and a screenshot of
# the screen shows the three gears (red, green and blue pixels in number),
# not a blank window. It runs with lum-run's binary logging on, and the
# lum-binlog line lum-run prints reads the log it wrote: every frame has the
# gears' draws and a clear.
#   es2gears_test.sh LUM_RUN WORKDIR [BINLOG_TOOL]
set -euo pipefail
source "$(dirname "$0")/real_programs.sh"
require_commands es2gears_x11 Xvfb xwd convert stdbuf timeout
lum_run=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
trap stop_xvfb EXIT
start_xvfb 400x400x24

# es2gears reports every 5 seconds; stdout is a file here, so line-buffer it.
"$lum_run" --root "$work/root" --binlog -- timeout -s INT 7 stdbuf -oL es2gears_x11 >"$work/gears.txt" 2>&1 &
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

# What lum-run said to read the log with, run as it stands: one frame per swap.
read_log=$(sed -n 's/^lum-run: read it with: //p' "$work/gears.txt")
[ -n "$read_log" ] || { echo "FAIL: lum-run named no binary log" >&2; exit 1; }
eval "$read_log --each" >"$work/stats.txt"
frames=$(sed -n 's/^Frames: //p' "$work/stats.txt" | head -n 1)
echo "binary log: ${frames:-no} frames"
[ "${frames:-0}" -ge 10 ] || { echo "FAIL: the log holds no frames of es2gears_x11" >&2; exit 1; }
# The per-frame minimum of draws and of clears.
awk '/^==> / { each = 1 } each && ($1 == "draws" || $1 == "clears") { print; if ($3 > 0) n++ }
     END { exit n == 2 ? 0 : 1 }' "$work/stats.txt" ||
  { echo "FAIL: frames without draws or clears" >&2; exit 1; }
echo "PASS: es2gears_x11 renders through the library"
