#!/usr/bin/env bash
# ./run demo on a fresh machine says one line per step, not the output of
# apt-get and the build: each step's whole output goes to a log file, and a
# step that fails names its file and shows its end. The script runs from a
# copy of its own, with stand-ins for the commands it starts (a root user
# missing every package, an apt-get and a build that print hundreds of
# lines, a build that fails), so nothing is installed or built.
#   demo_steps_test.sh RUN_SCRIPT WORKDIR
set -euo pipefail
script=$1 work=$2
rm -rf "$work" && mkdir -p "$work/fake"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Stand-ins. FAKE_MISSING=1: no package is installed; FAKE_FAIL=configure or
# build: that step fails after its output.
cat >"$work/fake/id" <<'FAKE'
#!/bin/sh
echo 0
FAKE
cat >"$work/fake/dpkg-query" <<'FAKE'
#!/bin/sh
[ "$FAKE_MISSING" = 1 ] && { echo "unknown ok not-installed"; exit 1; }
echo "install ok installed"
FAKE
cat >"$work/fake/apt-get" <<'FAKE'
#!/bin/sh
for i in $(seq 300); do echo "Unpacking package-$i (1.0) ..."; done
FAKE
cat >"$work/fake/cmake" <<'FAKE'
#!/bin/sh
if [ "$1" = --preset ]; then
  for i in $(seq 40); do echo "-- Looking for thing $i - found"; done
  [ "$FAKE_FAIL" = configure ] && { echo "CMake Error: the fake configure fails" >&2; exit 1; }
  exit 0
fi
for i in $(seq 600); do echo "[$i/600] Building CXX object object$i.o"; done
[ "$FAKE_FAIL" = build ] && { echo "FAILED: object601.o"; echo "fake.cpp:1: error: the fake build fails"; exit 3; }
exit 0
FAKE
chmod +x "$work/fake/"*

# One demo run: its output, its status, the log directory.
demo() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  cp "$script" "$work/$name/run"
  status=0
  env PATH="$work/fake:$PATH" "$@" "$work/$name/run" demo >"$work/$name.out" 2>&1 || status=$?
  logs=$work/$name/build/demo-logs
}

# Every package missing, the build failing: a line for the packages, the
# configure and the first build step, then the failure with its log named.
demo fresh FAKE_MISSING=1 FAKE_FAIL=build
out=$work/fresh.out
[ "$status" -eq 3 ] || fail "fresh: exit status $status, not the failed step's 3"
lines=$(wc -l <"$out")
[ "$lines" -le 35 ] || fail "fresh: $lines lines of output"
grep -q '^installing [0-9]* Debian packages (apt-get) \.\.\. done' "$out" || fail "fresh: no line for the packages"
grep -q '^configuring the default build .* \.\.\. done' "$out" || fail "fresh: no line for the configure step"
grep -q '^building .* \.\.\. failed$' "$out" || fail "fresh: no failed line for the build"
! grep -q 'Unpacking\|Looking for' "$out" || fail "fresh: apt-get's or the configure's output shown"
build_log=$(ls "$logs"/*-package.log 2>/dev/null || true)
[ -n "$build_log" ] && grep -qF "$build_log" "$out" || fail "fresh: the failed step's log is not named"
[ -n "$build_log" ] && [ "$(grep -c '^\[[0-9]*/600\]' "$build_log")" -eq 600 ] ||
  fail "fresh: the failed step's log does not hold its whole output"
grep -q 'error: the fake build fails' "$out" || fail "fresh: the end of the failed step's log is not shown"
[ "$(grep -c '^\[[0-9]*/600\]' "$out")" -le 20 ] || fail "fresh: more of the build's output than its end"
grep -q '^Unpacking package-300' "$logs"/*-packages.log 2>/dev/null || fail "fresh: apt-get's output is in no log"

# Everything installed, the configure failing: no package line, and the
# configure's log named.
demo configure FAKE_MISSING=0 FAKE_FAIL=configure
out=$work/configure.out
[ "$status" -eq 1 ] || fail "configure: exit status $status"
! grep -q 'Debian packages' "$out" || fail "configure: a line for packages that were all there"
grep -q '^configuring the default build .* \.\.\. failed$' "$out" || fail "configure: no failed line"
grep -qF "$logs/1-configure.log" "$out" || fail "configure: the configure's log is not named"
grep -q 'the fake configure fails' "$out" || fail "configure: the end of its log is not shown"

if [ "$failures" -ne 0 ]; then
  for name in fresh configure; do
    echo "--- ./run demo output ($name):" >&2
    cat "$work/$name.out" >&2
  done
  exit 1
fi
echo "PASS: ./run demo prints a line per step and names the failed step's log"
