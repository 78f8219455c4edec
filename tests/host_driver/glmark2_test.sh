#!/usr/bin/env bash
# glmark2-es2 (Debian's glmark2-es2-x11), unmodified, under Xvfb through the
# library and the host driver with binary logs on: a short list of scenes
# runs to its score, and every context's log decodes with no error and no
# warning and shows draws, clears and buckets in its frames; the report's
# frame view of the shadow scene's log shows the passes lum-binlog frame
# prints.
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
for scene in build texture shading:shading=phong bump effect2d pulsar buffer conditionals shadow; do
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

# The report's frame view shows the passes lum-binlog frame prints: of the
# shadow scene's log (the one whose last frame has a pass on a framebuffer
# object, its shadow map), the first frame (where the page opens) and the
# last, their passes' modes, reasons and bin counts.
if [ ! -x /usr/bin/chromium ]; then
  [ -z "${LUM_REQUIRE_CHROMIUM:-}" ] || { echo "FAIL: /usr/bin/chromium is missing, and this run requires it" >&2; exit 1; }
  echo "NOTE: /usr/bin/chromium is not installed: the frame view is not compared with lum-binlog frame"
else
  python3 - "$binlog" "$work" "$work"/root/data/misc/gpu/lum_bin_log_*.bin <<'EOF_COMPARE' || failed=1
import json, os, re, subprocess, sys
binlog, work, logs = sys.argv[1], sys.argv[2], sys.argv[3:]
env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
def page(anchor):
    command = ["timeout", "120", "/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
               "--user-data-dir=" + work + "/profile", "--dump-dom", "file://" + work + "/report.html" + anchor]
    if os.geteuid() == 0:
        command.insert(3, "--no-sandbox")
    dom = subprocess.run(command, env=env, capture_output=True, text=True).stdout
    pane = dom[dom.find('class="pane" data-run="0"'):]
    frame = re.search(r'id="frame-view" data-frame="(\d+)"', dom)
    return (int(frame.group(1)) if frame else None,
            re.findall(r'data-pass="\d+" data-mode="([^"]*)" data-reason="([^"]*)"', pane),
            re.findall(r'data-bins="(\d+)"', pane))
def printed(number, path=None):
    run = subprocess.run([binlog, "frame", "--json", str(number), path or log], capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr
    passes = json.loads(run.stdout)["passes"]
    return passes, ([(p["mode"], p["reason"]) for p in passes],
                    [str(p["binsX"] * p["binsY"]) for p in passes if p["binsX"] * p["binsY"] > 1])
def last_frame(log):
    run = subprocess.run([binlog, "frame", str(1 << 62), log], capture_output=True, text=True)
    found = re.search(r"the last (\d+)", run.stderr)
    return int(found.group(1)) if found else None
log = last = None
for candidate in logs:
    number = last_frame(candidate)
    passes = printed(number, candidate)[0] if number is not None else None
    if passes and any(not p["framebuffer"]["window"] for p in passes):
        log, last = candidate, number
        break
if log is None:
    print("FAIL: no log whose last frame has a pass on a framebuffer object")
    sys.exit(1)
subprocess.run([binlog, "report", "-o", work + "/report.html", log], check=True)
first = page("")[0]
ok = True
for number, anchor in ((first, ""), (last, "#frame=%d" % last)):
    shown = page(anchor)
    passes, want = printed(number)
    same = passes is not None and shown == (number, want[0], want[1])
    print("frame %d: the page shows %s, lum-binlog frame %s" % (number, shown[1:], want))
    ok = ok and same
print(("PASS" if ok else "FAIL") + ": the frame view and lum-binlog frame show the same passes")
sys.exit(0 if ok else 1)
EOF_COMPARE
fi
[ "$failed" -eq 0 ] && echo "PASS: glmark2-es2 runs through the library and its logs decode"
exit "$failed"
