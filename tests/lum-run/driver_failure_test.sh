#!/usr/bin/env bash
# lum-run names the driver's failure when the program fails: the checker's
# drivers broken on purpose under a small EGL client, each case with the
# status the program gave and what lum-run says (nothing for a good driver,
# whatever the program's status, nor after a program that succeeded), and the checker command it points at
# giving the whole report. Then an install prefix, with and without the
# checker beside lum-run.
#   driver_failure_test.sh LUM_RUN CHECKER LIBRARY SHIPPED_LIBRARY CLIENT DRIVER_DIR WORKDIR PLATFORM_EGL
set -euo pipefail
lum_run=$1 checker=$2 library=$3 shipped=$4 client=$5 drivers=$6 work=$7 platform_egl=$8
rm -rf "$work"
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
# A crash stays a signal death under the sanitizers too.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0
export TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}handle_segv=0
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run LUM_RUN ARGS...: the status in $status, lum-run's own lines in $said.
run() {
  set +e
  out=$("$@" 2>&1)
  status=$?
  set -e
  said=$(grep '^lum-run:' <<<"$out" || true)
}

# fixture|program ("client": the EGL client)|lum-run's status|its first line
# ("problem: ..." or "warning: ...", a regular expression; empty: lum-run says
# nothing)
while IFS='|' read -r fixture program want line; do
  driver=$drivers/$fixture.so
  run "$lum_run" --driver "$driver" -- ${program/#client/$client}
  [ "$status" -eq "$want" ] || fail "$fixture, $program: status $status, want $want: $out"
  if [ -z "$line" ]; then
    [ -z "$said" ] || fail "$fixture, $program: lum-run spoke: $out"
    continue
  fi
  [ "$(grep -c . <<<"$said")" -eq 2 ] || fail "$fixture: not two lines: $out"
  grep -qx "lum-run: driver $line" <<<"$said" || fail "$fixture: said: $out"
  report=$(sed -n 's/^lum-run: the whole report: //p' <<<"$said")
  [ "$report" = "$(realpath "$checker") --library $(realpath "$shipped") $(realpath "$driver")" ] ||
    fail "$fixture: pointed at '$report'"
  # The command works as given, from elsewhere, and says the same.
  [ -n "$report" ] || continue
  set +e
  whole=$(cd / && env -u LD_LIBRARY_PATH $report 2>/dev/null)
  checked=$?
  set -e
  case $line in
  problem:*) [ "$checked" -eq 1 ] && grep -q "^problem: ${line#problem: }" <<<"$whole" ;;
  *) [ "$checked" -eq 0 ] && grep -q "^warning: " <<<"$whole" ;;
  esac || fail "$fixture: the whole report ($checked): $whole"
done <<'EOF_CASES'
good_driver|client|0|
core_driver|client 4|4|
no_init_driver|true|0|
good_driver|client 4|4|warning: a function a client calls first is null: eglGetDisplay returns EGL_NO_DISPLAY (null) and sets no error (9 more such)
unresolved_driver|client|1|problem: the dynamic linker refuses the driver: .*/unresolved_driver.so: undefined symbol: _Z17LumNoSuchFunctioni
no_init_driver|client|1|problem: "InitLum" is missing
result0_driver|client|1|problem: "InitLum" returned 0; the library takes anything but 1 as failure, yet it will use the 3 filled slots: eglGetError, eglQueryString, eglSwapBuffers
crash_driver|client|139|problem: the driver crashed (signal 11, Segmentation fault) while in "InitLum"
exit_driver|client|3|problem: the driver ended the process (exit status 3) while in "InitLum"
EOF_CASES
[ -z "$(ls "$TMPDIR")" ] || fail "a scratch root was left: $(ls "$TMPDIR")"

# lum-run itself told to end: it passes the termination on and ends, with no
# check of the driver.
"$lum_run" --driver "$drivers/no_init_driver.so" -- sleep 60 2>"$work/terminated.txt" &
pid=$!
for _ in $(seq 500); do pgrep -P "$pid" >/dev/null && break; sleep 0.01; done
kill -TERM "$pid"
set +e
wait "$pid"
status=$?
set -e
[ "$status" -eq 143 ] && [ ! -s "$work/terminated.txt" ] || fail "lum-run ended ($status): $(cat "$work/terminated.txt")"

# A driver whose name holds a terminal's escape byte: shown escaped, in the
# diagnosis (the linker names the file) and in the command.
odd=$work/odd$'\e'name.so
cp "$drivers/unresolved_driver.so" "$odd"
run "$lum_run" --driver "$odd" -- "$client"
[ "$status" -eq 1 ] && ! grep -q $'\e' <<<"$out" &&
  grep -q "^lum-run: driver problem: .*odd\\\\x1bname.so: undefined symbol" <<<"$said" &&
  grep -q "^lum-run: the whole report: .* \$'$work/odd\\\\x1bname.so'$" <<<"$said" || fail "an odd name ($status): $(cat -v <<<"$out")"

# An install prefix: the checker beside lum-run in PREFIX/bin, the shipped
# library beside the test flavour; without the checker, or with one that
# gives no report, lum-run says it cannot tell.
prefix=$work/prefix
libdir=$("$lum_run" --help | sed -n 's|^ *library *PREFIX/\([^ ]*\)/libLUMEGL_talven_testing.so.*|\1|p')
mkdir -p "$prefix/bin" "$prefix/$libdir"
cp "$lum_run" "$prefix/bin/lum-run"
cp "$library" "$prefix/$libdir/libLUMEGL_talven_testing.so"
cp "$shipped" "$prefix/$libdir/libLUMEGL_talven.so"
mkdir -p "$prefix/$libdir/lumegl"
cp "$platform_egl" "$prefix/$libdir/lumegl/libEGL.so.1"
run "$prefix/bin/lum-run" --driver "$drivers/no_init_driver.so" -- "$client"
[ "$status" -eq 1 ] && [ "$said" = "lum-run: cannot tell whether the driver failed: no lum-driver-check at $prefix/bin/lum-driver-check" ] ||
  fail "installed lum-run without the checker ($status): $out"
# A checker that gives no report: lum-run says it cannot tell, and why.
printf '#!/bin/sh\necho not a report\nexit 2\n' >"$prefix/bin/lum-driver-check"
chmod +x "$prefix/bin/lum-driver-check"
run "$prefix/bin/lum-run" --driver "$drivers/no_init_driver.so" -- "$client"
[ "$status" -eq 1 ] && [ "$said" = "lum-run: cannot tell whether the driver failed: $prefix/bin/lum-driver-check gave no report (exit status 2)" ] ||
  fail "installed lum-run with a checker that gives no report ($status): $out"
cp "$checker" "$prefix/bin/lum-driver-check"
run "$prefix/bin/lum-run" --driver "$drivers/no_init_driver.so" -- "$client"
[ "$status" -eq 1 ] && grep -qx 'lum-run: driver problem: "InitLum" is missing' <<<"$said" &&
  grep -qx "lum-run: the whole report: $prefix/bin/lum-driver-check --library $prefix/$libdir/libLUMEGL_talven.so $(realpath "$drivers/no_init_driver.so")" <<<"$said" ||
  fail "installed lum-run with the checker ($status): $out"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
