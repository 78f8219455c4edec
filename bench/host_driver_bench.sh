#!/usr/bin/env bash
# Real programs through the library against the same programs straight on the
# system EGL, as ratios measured in the same run:
#  - eglinfo on the surfaceless platform: wall time (goal: at most 1.05x);
#  - es2gears_x11 and glmark2-es2 under Xvfb: frames per second and score,
#    through the library with recording off (goal: at least 0.98x) and with
#    binary logs on (goal: at least 0.95x).
# eglinfo alternates between the variants on the same CPUs; medians are
# compared.
#
# The frame-rate programs are paced by their X server and the software
# renderer's threads, and on a shared machine their frame rate switches
# between two levels some 25% apart for tens of seconds at a time, whatever
# runs them: two straight runs side by side gave per-round ratios from 0.77
# to 1.38. So that this noise meets every variant alike and leaves the
# ratios alone:
#  - each round runs the three variants (straight, recording off, logs on)
#    at the same time, each with its own Xvfb on its own CPU set, and the sets
#    rotate every round, so that over a multiple of three rounds each variant
#    runs on each set equally often;
#  - a run's figure is its best steady stretch, the slow level being the
#    interference: es2gears_x11 runs 26 seconds and its best 5-second report
#    after the first (which includes start-up) counts; glmark2-es2 runs its
#    scene list twice and its score, the mean of the scenes' frame rates, is
#    taken over each scene's better pass;
#  - the ratio through / straight is taken per round, and the median of the
#    rounds' ratios is compared with the goal. With all three variants
#    straight, six rounds on the loaded 15-core VM gave medians from 0.999
#    to 1.023 while single rounds ranged from 0.85 to 1.32.
#
# The through variants run with tools/lum-run (the build tree's host driver);
# the timed part of each measurement runs inside it, so that lum-run's own
# start is not counted against the library.
#
#   bench/host_driver_bench.sh BUILD_DIR [ROUNDS]   (default 6; about 5 minutes)
#   LUM_BENCH_CPUS (eglinfo), LUM_BENCH_CPUS_A/_B/_C (the three sets)
set -euo pipefail
source "$(dirname "$0")/../tests/host_driver/real_programs.sh"
require_commands eglinfo es2gears_x11 glmark2-es2 Xvfb stdbuf timeout taskset
build=$(cd "$1" && pwd)
rounds=${2:-6}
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

recording() { "$build/tools/lum-run/lum-run" --root "$work/recording" --binlog -- "$@"; }
cpu_sets=("${LUM_BENCH_CPUS_A:-2,3}" "${LUM_BENCH_CPUS_B:-4,5}" "${LUM_BENCH_CPUS_C:-6,7}")
variants=(straight off on)
glmark_scenes=()
for pass in 1 2; do
  for scene in build texture shading bump effect2d pulsar buffer conditionals; do
    glmark_scenes+=(-b "$scene:duration=1")
  done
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
        { "$how" timeout -s INT 26 stdbuf -oL es2gears_x11 2>/dev/null || true; } |
          awk '/FPS/ { n++; if (n > 1 && $(NF - 1) + 0 > best) best = $(NF - 1) + 0 } END { print best + 0 }' >"$out" ;;
      glmark2)
        # Scene i's passes are lines i and i + 8.
        { "$how" timeout 90 glmark2-es2 -s 300x300 "${glmark_scenes[@]}" 2>/dev/null || true; } |
          awk '/ FPS: / { for (i = 1; i < NF; i++) if ($i == "FPS:") fps = $(i + 1) + 0
                          scene = n++ % 8; if (fps > best[scene] + 0) best[scene] = fps }
               END { if (n != 16) { print 0; exit } for (s = 0; s < 8; s++) sum += best[s]; printf "%.1f\n", sum / 8 }' >"$out" ;;
    esac
  )
}

for program in gears glmark2; do
  for variant in "${variants[@]}"; do : >"$work/${program}_${variant}"; done
  for variant in off on; do : >"$work/${program}_${variant}_ratio"; done
done
for round in $(seq "$rounds"); do
  for program in gears glmark2; do
    for i in 0 1 2; do
      measure "$program" "${variants[i]}" "${cpu_sets[(i + round) % 3]}" "$work/round_${variants[i]}" &
    done
    wait
    s=$(cat "$work/round_straight")
    for variant in "${variants[@]}"; do cat "$work/round_$variant" >>"$work/${program}_${variant}"; done
    for variant in off on; do
      awk -v s="$s" -v t="$(cat "$work/round_$variant")" 'BEGIN { print (s > 0) ? t / s : 0 }' \
        >>"$work/${program}_${variant}_ratio"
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
      -v t="$(median <"$work/${program}_${variant}")" -v s="$(median <"$work/${program}_straight")" \
      -v r="$(median <"$work/${program}_${variant}_ratio")" 'BEGIN {
      printf "%s %s, %s, median of %d rounds: %.1f through, %.1f straight; median ratio %.3fx (goal >= %s)\n", name, unit, what, n, t, s, r, goal
    }'
    echo "  ratio per round: $(awk '{ printf "%s%.3f", (NR > 1 ? " " : ""), $1 }' "$work/${program}_${variant}_ratio")"
  done
done
echo "glmark2-es2 log: ${glmark_check:-none written}"
