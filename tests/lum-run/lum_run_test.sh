#!/usr/bin/env bash
# lum-run with shell programs for clients: what it stages, where the program
# runs, what it says about logs, what it keeps, its exit status, and that it
# finds the library in an install prefix as well as in the build tree.
#   lum_run_test.sh LUM_RUN LIBRARY PLAIN_DRIVER GLES_DRIVER WORKDIR PLATFORM_EGL
set -euo pipefail
lum_run=$1 library=$2 plain=$3 gles=$4 work=$5 platform_egl=$6
rm -rf "$work"
mkdir -p "$work/tmp"
# Scratch roots land here, so that the test sees what is left behind.
export TMPDIR=$work/tmp
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run ARGS...: lum-run's status in $status, its output (and the program's) in $out.
run() {
  set +e
  out=$("$lum_run" "$@" 2>&1)
  status=$?
  set -e
}
scratch_left() { find "$TMPDIR" -mindepth 1 -maxdepth 1 | wc -l; }

# A scratch root: the driver at the fixed path, the platform libEGL in front
# of the library, the library for the driver's runtime, cwd and
# LD_LIBRARY_PATH, the status passed through; nothing said, nothing left.
run --driver "$plain" -- sh -c 'echo "cwd=$PWD"; echo "path=$LD_LIBRARY_PATH"
  for f in vendor/lib64/egl/libLUMGLESv2_talven.so lib/libEGL.so.1 lib/libEGL.so lib/libLUMEGL_talven.so; do
    echo "$f=$(readlink -f "$f")"; done
  [ -d data/misc/gpu ] && echo logdir; ls lib | grep -q GLES || echo nogles; exit 3'
root=$(sed -n 's/^cwd=//p' <<<"$out")
[ "$status" -eq 3 ] || fail "exit status 3 came back as $status"
[[ $root == "$TMPDIR"/lum-run.* ]] || fail "the program did not run in a scratch root: $out"
grep -qx "path=$root/lib" <<<"$out" || fail "LD_LIBRARY_PATH is not the root's lib: $out"
for f in lib/libEGL.so.1 lib/libEGL.so; do
  grep -qx "$f=$(readlink -f "$platform_egl")" <<<"$out" || fail "$f is not the platform libEGL: $out"
done
grep -qx "lib/libLUMEGL_talven.so=$(readlink -f "$library")" <<<"$out" || fail "lib/libLUMEGL_talven.so is not the library: $out"
grep -qx "vendor/lib64/egl/libLUMGLESv2_talven.so=$(readlink -f "$plain")" <<<"$out" || fail "driver not staged: $out"
grep -qx logdir <<<"$out" || fail "no log directory"
grep -qx nogles <<<"$out" || fail "libGLESv2 staged for a driver without glDrawArrays"
# (The fixture is no usable driver, which lum-run names since the program failed.)
[ "$(grep -vc '^lum-run: \(driver \(problem\|warning\)\|the whole report\):' <<<"$out")" -eq 8 ] ||
  fail "lum-run said something with no logs to report: $out"
[ "$(scratch_left)" -eq 0 ] || fail "scratch root left behind without logs"

# A GLES driver: libGLESv2.so.2 and libGLESv2.so are the staged driver. In a
# given root, kept and reused, a later plain driver takes those links away.
given=$work/given/root
run --driver "$gles" --root "$given" -- readlink -f lib/libGLESv2.so.2 lib/libGLESv2.so
[ "$status" -eq 0 ] && [ "$out" = "$(printf '%s\n%s' "$(readlink -f "$gles")" "$(readlink -f "$gles")")" ] ||
  fail "libGLESv2 is not the GLES driver: $out"
[ -L "$given/lib/libGLESv2.so.2" ] || fail "the given root was not kept"
run --driver "$plain" --root "$given" -- true
[ -z "$(ls "$given/lib" | grep GLES)" ] || fail "a stale libGLESv2 link stayed for a plain driver"

# --binlog in a given root: the property is set, other lines stay. Only logs
# the run wrote are named, with the command that reads each binary log.
printf 'debug.lum.groups=7\ndebug.lum.binlog = 0\n' >"$given/data/local.prop"
echo old >"$given/data/misc/gpu/lum_bin_log_1_1.bin"
run --driver "$plain" --root "$given" --binlog -- sh -c 'echo new >data/misc/gpu/lum_bin_log_2_2.bin; echo t >data/misc/gpu/lum_7_7.log'
[ "$(cat "$given/data/local.prop")" = "$(printf 'debug.lum.groups=7\ndebug.lum.binlog=1')" ] ||
  fail "property file: $(cat "$given/data/local.prop")"
grep -q "lum-run: 2 logs in $given/data/misc/gpu:" <<<"$out" || fail "logs not reported: $out"
grep -q "lum_bin_log_1_1" <<<"$out" && fail "a log from before the run was reported: $out"
# (A log from before the run in the directory: the run's logs by name.)
grep -q "read it with: .*lum-binlog stats $given/data/misc/gpu/lum_bin_log_2_2.bin$" <<<"$out" ||
  fail "no lum-binlog line: $out"
grep -q "stats $given/data/misc/gpu/lum_7_7.log" <<<"$out" && fail "a text log offered to lum-binlog: $out"

# A later log of a context in the same process (".2.bin") is named too.
run --driver "$plain" --root "$given" --binlog -- sh -c 'echo a >data/misc/gpu/lum_bin_log_4_4.bin; echo b >data/misc/gpu/lum_bin_log_4_4.2.bin'
grep -q "lum-run: 2 logs in $given/data/misc/gpu:" <<<"$out" || fail "the suffixed log not reported: $out"
grep -q "lum-binlog stats $given/data/misc/gpu/lum_bin_log_4_4.2.bin" <<<"$out" ||
  fail "no lum-binlog line for the suffixed log: $out"

# Logs in a scratch root keep it, and lum-run says where.
run --driver "$plain" --binlog -- sh -c 'echo x >data/misc/gpu/lum_bin_log_3_3.bin; echo y >data/misc/gpu/lum_bin_log_3_4.bin'
kept=$(sed -n 's/^lum-run: kept the device root \(.*\) for the logs.*/\1/p' <<<"$out")
# Only logs of this run: one line, the directory.
[ "$(grep -c "read it with:" <<<"$out")" = 1 ] && grep -q "read it with: .*lum-binlog stats $kept/data/misc/gpu$" <<<"$out" ||
  fail "not one lum-binlog line for the run's directory: $out"
[ -n "$kept" ] && [ -f "$kept/data/misc/gpu/lum_bin_log_3_3.bin" ] || fail "scratch root with logs not kept: $out"
rm -rf "$kept"
# Logging asked for and no log written: a hint, not silence.
run --driver "$plain" --binlog -- true
grep -q "wrote no log" <<<"$out" || fail "no word on the missing log: $out"

# A program given as a relative path is found from where lum-run started.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho ran\n' >"$work/bin/prog" && chmod +x "$work/bin/prog"
(cd "$work" && "$lum_run" --driver "$plain" -- bin/prog) | grep -qx ran || fail "relative program not found"

# Errors: status and the reason, and nothing staged is left behind.
printf 'not a driver' >"$work/text.so"
printf '#!/bin/sh\n' >"$work/bin/noexec"
mkdir -p "$work/taken/vendor/lib64/egl" && echo mine >"$work/taken/vendor/lib64/egl/libLUMGLESv2_talven.so"
while IFS='|' read -r want message args; do
  eval "run $args"
  [ "$status" -eq "$want" ] && grep -q -- "$message" <<<"$out" ||
    fail "lum-run $args: status $status (want $want), said: $out"
done <<EOF
2|no program to run|--driver "$plain"
2|unknown option --bogus|--bogus -- true
2|--root needs a value|--root
2|--driver needs a value|--driver= -- true
1|no driver at $work/missing.so|--driver "$work/missing.so" -- true
1|is not an ELF file|--driver "$work/text.so" -- true
1|exists and is not a link|--driver "$plain" --root "$work/taken" -- true
1|exists and is not a directory|--driver "$plain" --root "$work/text.so" -- true
127|cannot run no-such-program|--driver "$plain" -- no-such-program
126|Permission denied|--driver "$plain" -- "$work/bin/noexec"
143||--driver "$plain" -- sh -c 'kill -TERM \$\$'
EOF
[ "$(cat "$work/taken/vendor/lib64/egl/libLUMGLESv2_talven.so")" = mine ] || fail "a file in the root was replaced"
[ "$(scratch_left)" -eq 0 ] || fail "a failed run left a scratch root: $(ls "$TMPDIR")"

# An install prefix: PREFIX/bin/lum-run finds PREFIX/lib*/ the library and
# PREFIX/lib*/lumegl/ the platform libEGL; there is no default driver there.
prefix=$work/prefix
libdir=$("$lum_run" --help | sed -n 's|^ *library *PREFIX/\([^ ]*\)/libLUMEGL_talven_testing.so.*|\1|p')
mkdir -p "$prefix/bin" "$prefix/$libdir"
cp "$lum_run" "$prefix/bin/lum-run"
run_installed() { lum_run=$prefix/bin/lum-run run "$@"; }
run_installed --driver "$plain" -- true
[ "$status" -eq 1 ] && grep -q "no library at $prefix/bin/../$libdir/libLUMEGL_talven_testing.so" <<<"$out" ||
  fail "installed lum-run without its library: $out"
cp "$library" "$prefix/$libdir/libLUMEGL_talven_testing.so"
run_installed --driver "$plain" -- true
[ "$status" -eq 1 ] && grep -q "no platform libEGL at $prefix/bin/../$libdir/lumegl/libEGL.so.1" <<<"$out" ||
  fail "installed lum-run without its platform libEGL: $out"
mkdir -p "$prefix/$libdir/lumegl" && cp "$platform_egl" "$prefix/$libdir/lumegl/libEGL.so.1"
run_installed --driver "$plain" -- readlink -f lib/libLUMEGL_talven.so lib/libEGL.so.1
[ "$status" -eq 0 ] &&
  [ "$out" = "$(printf '%s\n%s' "$prefix/$libdir/libLUMEGL_talven_testing.so" "$prefix/$libdir/lumegl/libEGL.so.1")" ] ||
  fail "installed lum-run did not stage the prefix's library and platform libEGL: $out"
run_installed -- true
[ "$status" -eq 2 ] && grep -q "give --driver" <<<"$out" || fail "installed lum-run without --driver: $out"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
