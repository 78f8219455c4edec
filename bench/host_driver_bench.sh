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
# renderer's threads, so their frame rate follows how fast a sleeping CPU
# wakes. On this VM an idle virtual CPU halts and its wake-up is a trip
# through the hypervisor that varies with the neighbours' load: a program
# alone on its own two CPUs jumped between about 800 and 1,400 FPS from one
# 5-second report to the next, and two straight runs on separate CPUs gave
# per-round ratios from 0.77 to 1.38. So that this noise meets every variant
# alike and leaves the ratios alone:
#  - each round runs the three variants (straight, recording off, logs on)
#    at the same time, each with its own Xvfb and two llvmpipe threads, all
#    on one shared set of six CPUs (the scheduler shares the set fairly
#    between like processes; on two CPUs it did not: one of three ran at
#    twice the others' rate), started together from a common mark;
#  - each CPU of the set runs a busy loop at idle priority, which yields to
#    any runnable thread at once and keeps the CPU from halting;
#  - a run's figure is its steady rate: es2gears_x11 runs 31 seconds and the
#    median of its 5-second reports after the first (which includes
#    start-up) counts; glmark2-es2 runs its scene list twice and its score,
#    the mean of the scenes' frame rates, is taken over each scene's better
#    pass;
#  - the ratio through / straight is taken per round, and the median of the
#    rounds' ratios is compared with the goal. With all three variants
#    straight, six rounds so measured gave per-round ratios of 0.989 to
#    1.025 and medians of 1.000 to 1.007.
#
# The through variants run with tools/lum-run (the build tree's host driver);
# the timed part of each measurement runs inside it, so that lum-run's own
# start is not counted against the library.
#
#   bench/host_driver_bench.sh BUILD_DIR [ROUNDS]   (default 6; about 6 minutes)
#   LUM_BENCH_CPUS (eglinfo, default 2-5), LUM_BENCH_FRAME_CPUS (the shared
#   set, default 2-7; both default to every CPU allowed where 2-7 are not)
# Exits 1 when a run gave no figure or the glmark2-es2 log does not decode
# with no error and no warning; the ratios are printed with their goals.
set -euo pipefail
source "$(dirname "$0")/../tests/host_driver/real_programs.sh"
require_commands eglinfo es2gears_x11 glmark2-es2 Xvfb stdbuf timeout taskset chrt
build=$(cd "$1" && pwd)
rounds=${2:-6}
work=$build/bench-host-driver
rm -rf "$work"
mkdir -p "$work"
# The CPUs this process may use, one a line.
cpu_list() { tr ',' '\n' <<<"$1" | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }'; }
allowed=$(grep Cpus_allowed_list /proc/self/status | cut -f2)
# The default sets need CPUs 2-7; on a smaller machine (CI's two cores) the
# run takes every CPU it may use and says that its ratios resolve nothing.
small=""
[ "$(cpu_list "$allowed" | grep -cxE '[2-7]')" -eq 6 ] || small=yes
if [ -n "$small" ]; then
  cpus=${LUM_BENCH_CPUS:-$allowed}
  frame_cpus=${LUM_BENCH_FRAME_CPUS:-$allowed}
else
  cpus=${LUM_BENCH_CPUS:-2-5}
  frame_cpus=${LUM_BENCH_FRAME_CPUS:-2-7}
fi

straight() { "$@"; }
through() { "$build/tools/lum-run/lum-run" --root "$work/root" -- "$@"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# eglinfo: 10 runs per round and variant, nanoseconds each.
eglinfo_runs() {
  local start end
  for _ in $(seq 10); do
    start=$(date +%s%N)
    EGL_PLATFORM=surfaceless taskset -c "$1" eglinfo >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $((end - start))
  done
}
eglinfo_times() { "$1" bash -c "$(declare -f eglinfo_runs); eglinfo_runs $cpus"; }
: >"$work/eglinfo_straight" && : >"$work/eglinfo_through"
for _ in $(seq "$rounds"); do
  eglinfo_times straight >>"$work/eglinfo_straight"
  eglinfo_times through >>"$work/eglinfo_through"
done
e_straight=$(median <"$work/eglinfo_straight")
e_through=$(median <"$work/eglinfo_through")

recording() { "$build/tools/lum-run/lum-run" --root "$work/recording" --binlog -- "$@"; }
variants=(straight off on)
glmark_scenes=()
for _ in 1 2; do
  for scene in build texture shading bump effect2d pulsar buffer conditionals; do
    glmark_scenes+=(-b "$scene:duration=1")
  done
done

# Busy loops at idle priority on every CPU of the shared set.
spinners=()
stop_spinners() { [ ${#spinners[@]} -eq 0 ] || kill "${spinners[@]}" 2>/dev/null || true; }
trap stop_spinners EXIT
for cpu in $(cpu_list "$(taskset -c "$frame_cpus" grep Cpus_allowed_list /proc/self/status | cut -f2)"); do
  taskset -c "$cpu" chrt -i 0 bash -c 'while :; do :; done' &
  spinners+=($!)
done

# measure PROGRAM VARIANT OUT; VARIANT is straight, off or on. The program
# starts once "$work/go" exists, so that the three start together.
measure() {
  local program=$1 variant=$2 out=$3 how=through
  [ "$variant" = straight ] && how=straight
  [ "$variant" = on ] && how=recording && rm -f "$work"/recording/data/misc/gpu/*.bin
  (
    taskset -cp "$frame_cpus" "$BASHPID" >/dev/null  # Xvfb and the program inherit it
    export LP_NUM_THREADS=2
    start_xvfb 400x400x24
    trap stop_xvfb EXIT
    # shellcheck disable=SC2016
    at_mark() { "$how" bash -c ': >"$1"; while [ ! -e "$2" ]; do sleep 0.01; done; shift 2; exec "$@"' _ \
      "$work/ready_$variant" "$work/go" "$@"; }
    case $program in
      gears)
        { at_mark timeout -s INT 31 stdbuf -oL es2gears_x11 2>/dev/null || true; } |
          awk '/FPS/ { if (++n > 1) print $(NF - 1) + 0 }' | median >"$out" ;;
      glmark2)
        # Scene i's passes are lines i and i + 8.
        { at_mark timeout 90 glmark2-es2 -s 300x300 "${glmark_scenes[@]}" 2>/dev/null || true; } |
          awk '/ FPS: / { for (i = 1; i < NF; i++) if ($i == "FPS:") fps = $(i + 1) + 0
                          scene = n++ % 8; if (fps > best[scene] + 0) best[scene] = fps }
               END { if (n != 16) { print 0; exit } for (s = 0; s < 8; s++) sum += best[s]; printf "%.1f\n", sum / 8 }' >"$out" ;;
    esac
  )
}

# Starts the three variants of PROGRAM and lets them go together.
measure_round() {
  local variant pids=()
  rm -f "$work"/ready_* "$work/go"
  for variant in "${variants[@]}"; do
    measure "$1" "$variant" "$work/round_$variant" &
    pids+=($!)
  done
  for _ in $(seq 3000); do
    [ -e "$work/ready_straight" ] && [ -e "$work/ready_off" ] && [ -e "$work/ready_on" ] && break
    sleep 0.01
  done
  : >"$work/go"
  wait "${pids[@]}"
}

for program in gears glmark2; do
  for variant in "${variants[@]}"; do : >"$work/${program}_${variant}"; done
  for variant in off on; do : >"$work/${program}_${variant}_ratio"; done
done
for _ in $(seq "$rounds"); do
  for program in gears glmark2; do
    measure_round "$program"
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
[ -z "$small" ] || echo "Note: fewer than the CPUs 2-7 to share, so all ran on $frame_cpus: these ratios do not resolve the goals."

# A run that measured nothing, or a log that does not decode cleanly, is a
# failure whatever the ratios.
failed=""
for program in gears glmark2; do
  for variant in "${variants[@]}"; do
    if grep -qvE '^[0-9.]*[1-9][0-9.]*$' "$work/${program}_${variant}" || [ ! -s "$work/${program}_${variant}" ]; then
      echo "error: $program $variant gave no figure in some round" >&2
      failed=yes
    fi
  done
done
case $glmark_check in
  *": valid, "*" 0 warnings") ;;
  *) echo "error: the glmark2-es2 log does not decode with no error and no warning" >&2; failed=yes ;;
esac
[ -z "$failed" ]
