#!/usr/bin/env bash
# Real programs through the library against the same programs straight on the
# system EGL, as ratios measured in the same run:
#  - eglinfo on the surfaceless platform: wall time (goal: at most 1.05x);
#  - es2gears_x11 and glmark2-es2 under Xvfb: frames per second and score,
#    through the library with recording off (goal: at least 0.98x) and with
#    binary logs on (goal: at least 0.95x).
# eglinfo alternates between the variants on the same CPUs; the frame-rate
# programs run both at once on two CPU sets swapped every round. Medians are
# compared, so that load from elsewhere hits both alike.
#
# The through variant runs with tools/lum-run (the build tree's host driver);
# the timed part of each measurement runs inside it, so that lum-run's own
# start is not counted against the library.
#
#   bench/host_driver_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/../tests/host_driver/real_programs.sh"
require_commands eglinfo es2gears_x11 glmark2-es2 Xvfb stdbuf timeout taskset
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

# The frame-rate programs: each round runs the program straight and through
# the library at the same time, each with its own Xvfb on its own CPUs
# (swapped every round), so that load from elsewhere meets both alike; once
# with recording off and once with binary logs on (lum-run --binlog, in a
# device root of its own), and the ratio is taken per round.
#  - es2gears_x11: the second 5-second report of an 11-second run (the first
#    one includes start-up);
#  - glmark2-es2: the score of a fixed list of scenes at 300x300.
recording() { "$build/tools/lum-run/lum-run" --root "$work/recording" --binlog -- "$@"; }
cpus_a=${LUM_BENCH_CPUS_A:-2,3}
cpus_b=${LUM_BENCH_CPUS_B:-4,5}
glmark_scenes=()
for scene in build texture shading bump effect2d pulsar buffer conditionals; do
  glmark_scenes+=(-b "$scene:duration=1")
done

# measure PROGRAM VARIANT CPUS OUT; VARIANT is straight, off or on.
measure() {
  local program=$1 variant=$2 cpus=$3 out=$4 how=through
  [ "$variant" = straight ] && how=straight
  [ "$variant" = on ] && how=recording && rm -f "$work"/recording/data/misc/gpu/*.bin
  (
    taskset -cp "$cpus" "$BASHPID" >/dev/null  # Xvfb and the program inherit it
    export LP_NUM_THREADS=2
    start_xvfb 400x400x24
    trap stop_xvfb EXIT
    case $program in
      gears)
        { "$how" timeout -s INT 11 stdbuf -oL es2gears_x11 2>/dev/null || true; } |
          awk '/FPS/ { n++; if (n == 2) print $(NF - 1) }' >"$out" ;;
      glmark2)
        { "$how" timeout 60 glmark2-es2 -s 300x300 "${glmark_scenes[@]}" 2>/dev/null || true; } |
          awk '/glmark2 Score:/ { print $3 }' >"$out" ;;
    esac
  )
}

for program in gears glmark2; do
  for variant in off on; do
    : >"$work/${program}_${variant}_ratio" && : >"$work/${program}_${variant}" && : >"$work/${program}_${variant}_straight"
  done
done
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then a=$cpus_a b=$cpus_b; else a=$cpus_b b=$cpus_a; fi
  for program in gears glmark2; do
    for variant in off on; do
      measure "$program" straight "$a" "$work/round_straight" &
      measure "$program" "$variant" "$b" "$work/round_through" &
      wait
      s=$(cat "$work/round_straight") t=$(cat "$work/round_through")
      echo "$s" >>"$work/${program}_${variant}_straight"
      echo "$t" >>"$work/${program}_${variant}"
      awk -v s="$s" -v t="$t" 'BEGIN { print (s > 0) ? t / s : 0 }' >>"$work/${program}_${variant}_ratio"
    done
  done
done

# The last glmark2-es2 run's logs must decode with no error and no warning.
glmark_check=""
for log in "$work"/recording/data/misc/gpu/lum_bin_log_*.bin; do
  [ -e "$log" ] || continue
  glmark_check=$("$build/tools/lum-binlog/lum-binlog" check "$log" 2>&1) || true
  case $glmark_check in *" 0 warnings"*) ;; *) break ;; esac
done

awk -v n="$rounds" -v es="$e_straight" -v et="$e_through" 'BEGIN {
  printf "eglinfo wall time, median of %d runs: %.2f ms through, %.2f ms straight: %.3fx (goal <= 1.05)\n", n * 10, et / 1e6, es / 1e6, et / es
}'
for program in gears glmark2; do
  name=es2gears_x11 unit=FPS
  [ "$program" = glmark2 ] && name=glmark2-es2 unit=score
  for variant in off on; do
    goal=0.98 what="recording off"
    [ "$variant" = on ] && goal=0.95 what="binary logs on"
    awk -v name="$name" -v unit="$unit" -v what="$what" -v goal="$goal" -v n="$rounds" \
      -v t="$(median <"$work/${program}_${variant}")" -v s="$(median <"$work/${program}_${variant}_straight")" \
      -v r="$(median <"$work/${program}_${variant}_ratio")" 'BEGIN {
      printf "%s %s, %s, median of %d rounds: %.1f through, %.1f straight; median ratio %.3fx (goal >= %s)\n", name, unit, what, n, t, s, r, goal
    }'
  done
done
echo "glmark2-es2 log: ${glmark_check:-none written}"
