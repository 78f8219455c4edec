#!/usr/bin/env bash
# es2gears_x11 (Debian's mesa-utils), unmodified, under Xvfb through the
# library: it renders, its frame rate report comes out, and a screenshot of
# the screen shows the three gears (red, green and blue pixels in number),
# not a blank window. It runs with lum-run's binary logging on, and the
# lum-binlog line lum-run prints reads the log it wrote: every frame has the
# gears' draws and a clear. Stopped by SIGINT, as a user's Ctrl-C does, it
# keeps every record to its last frame end: the log ends with "EndFrame" and
# decodes with no warning (a frame goes to the file whole at its end), or,
# should the signal cut that very write short, warns only of a cut after the
# last "EndFrame".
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

log_file=${read_log##* }
tool=${read_log% stats *}
"$tool" json "$log_file" >"$work/log.jsonl" 2>/dev/null || true
last_end=$(grep '"kind":"EndFrame"' "$work/log.jsonl" | tail -n1 | sed 's/.*"offset":\([0-9]*\).*/\1/')
[ -n "$last_end" ] || { echo "FAIL: the log has no EndFrame" >&2; exit 1; }
if "$tool" check "$log_file" >"$work/check.txt" 2>&1; then
  tail -n1 "$work/log.jsonl" | grep -q '"kind":"EndFrame"' ||
    { echo "FAIL: the log of the stopped program does not end with a frame's end: $(tail -n1 "$work/log.jsonl")" >&2; exit 1; }
  echo "binary log: whole, ends with EndFrame at $last_end"
else
  cut=$(sed -n 's/.*cut short at \([0-9]*\).*/\1/p' "$work/check.txt")
  cat "$work/check.txt"
  [ -n "$cut" ] && [ "$cut" -gt "$last_end" ] ||
    { echo "FAIL: the log of the stopped program is bad before its last frame end ($last_end)" >&2; exit 1; }
  echo "binary log: cut at $cut, after its last EndFrame at $last_end"
fi
echo "PASS: es2gears_x11 renders through the library"
