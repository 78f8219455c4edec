#!/usr/bin/env bash
# Real programs through the library against the same programs straight on the
# system EGL, as ratios measured in the same run:
#  - es2gears_x11 under Xvfb: frames per second (goal: at least 0.97x);
#  - eglinfo on the surfaceless platform: wall time (goal: at most 1.05x).
# eglinfo alternates between the variants on the same CPUs; es2gears runs
# both at once on two CPU sets swapped every round. Medians are compared, so
# that load from elsewhere hits both alike.
#
# The through variant runs with tools/lum-run (the build tree's host driver);
# the timed part of each measurement runs inside it, so that lum-run's own
# start is not counted against the library.
#
#   bench/host_driver_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/../tests/host_driver/real_programs.sh"
require_commands eglinfo es2gears_x11 Xvfb stdbuf timeout taskset
build=$(cd "$1" && pwd)
rounds=${2:-5}
work=$build/bench-host-driver
rm -rf "$work"
mkdir -p "$work"
cpus=${LUM_BENCH_CPUS:-2-5}

straight() { "$@"; }
through() { "$build/tools/lum-run/lum-run" --root "$work/root" -- "$@"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# eglinfo: 10 runs per round and variant, nanoseconds each.
eglinfo_runs() {
  local i start end
  for i in $(seq 10); do
    start=$(date +%s%N)
    EGL_PLATFORM=surfaceless taskset -c "$1" eglinfo >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $((end - start))
  done
}
eglinfo_times() { "$1" bash -c "$(declare -f eglinfo_runs); eglinfo_runs $cpus"; }
: >"$work/eglinfo_straight" && : >"$work/eglinfo_through"
for round in $(seq "$rounds"); do
  eglinfo_times straight >>"$work/eglinfo_straight"
  eglinfo_times through >>"$work/eglinfo_through"
done
e_straight=$(median <"$work/eglinfo_straight")
e_through=$(median <"$work/eglinfo_through")

# es2gears: both variants at the same time, each with its own Xvfb on its
# own CPUs (swapped every round), so that load from elsewhere meets both
# alike; a round's figure is the second 5-second report of an 11-second run
# (the first one includes start-up), and the ratio is taken per round.
gears_cpus_a=${LUM_BENCH_CPUS_A:-2,3}
gears_cpus_b=${LUM_BENCH_CPUS_B:-4,5}
gears_fps() {
  local how=$1 cpus=$2 out=$3
  (
    taskset -cp "$cpus" "$BASHPID" >/dev/null  # Xvfb and the program inherit it
    export LP_NUM_THREADS=2
    start_xvfb 400x400x24
    trap stop_xvfb EXIT
    { "$how" timeout -s INT 11 stdbuf -oL es2gears_x11 2>/dev/null || true; } |
      awk '/FPS/ { n++; if (n == 2) print $(NF - 1) }' >"$out"
  )
}
: >"$work/gears_straight" && : >"$work/gears_through" && : >"$work/gears_ratio"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then a=$gears_cpus_a b=$gears_cpus_b; else a=$gears_cpus_b b=$gears_cpus_a; fi
  gears_fps straight "$a" "$work/round_straight" &
  gears_fps through "$b" "$work/round_through" &
  wait
  s_fps=$(cat "$work/round_straight") t_fps=$(cat "$work/round_through")
  echo "$s_fps" >>"$work/gears_straight"
  echo "$t_fps" >>"$work/gears_through"
  awk -v s="$s_fps" -v t="$t_fps" 'BEGIN { print t / s }' >>"$work/gears_ratio"
done
g_straight=$(median <"$work/gears_straight")
g_through=$(median <"$work/gears_through")
g_ratio=$(median <"$work/gears_ratio")

awk -v gs="$g_straight" -v gt="$g_through" -v gr="$g_ratio" -v es="$e_straight" -v et="$e_through" -v n="$rounds" 'BEGIN {
  printf "es2gears_x11 FPS, median of %d rounds: %.1f through, %.1f straight; median ratio %.3fx (goal >= 0.97)\n", n, gt, gs, gr
  printf "eglinfo wall time, median of %d runs: %.2f ms through, %.2f ms straight: %.3fx (goal <= 1.05)\n", n * 10, et / 1e6, es / 1e6, et / es
}'
