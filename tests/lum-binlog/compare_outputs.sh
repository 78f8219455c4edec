#!/usr/bin/env bash
# Compares everything two lum-binlog binaries print and write, case by case,
# to show that a change (a refactoring of the reader, say) leaves every
# output byte-identical.
#
#   tests/lum-binlog/compare_outputs.sh [OPTIONS] OLD NEW [INPUT...]
#
# OLD, NEW: the two binaries, for example the build of main and the build of
# a branch (build/default/tools/lum-binlog/lum-binlog in each worktree).
# INPUT: more logs to read (files; they are linked, not copied). Besides
# them: the test corpus (tests/lum-binlog/corpus), three synthetic logs of
# 4 MiB (written once by OLD's synth, seeds 1-3), a copy of one cut in the
# middle, one with bytes changed, an empty file and a text file.
#
# Every input goes through stats, check, json, csv --kind K (every kind the
# input defines, and one it does not), dump, schema, report -o, top (which
# refuses without a terminal), and stats, check, json and dump from standard
# input, a regular file and a pipe; pairs of inputs through diff, diff --json
# and report -o with two logs; json and stats --follow --idle 1 on one log;
# every subcommand's --help and a few bad command lines. Each case runs in
# an empty directory of its own for each binary. Compared: the exit status,
# stdout, stderr (the binaries' own paths replaced by BIN) and every file
# the case wrote. The first difference of each case is printed; cases that
# differ are kept in the work directory.
#
# Options:
#   --quick          a small set (the corpus, one synthetic log of 1 MiB and
#                    its copies): what CTest runs through --self-test
#   --large SIZE     also a synthetic log of SIZE (e.g. 1G), through stats,
#                    check, json, csv, dump and report; stdout is compared by
#                    its hash (and, when they differ, streamed again through
#                    cmp), so that nothing of that size is stored
#   --work DIR       work in DIR (new or empty), kept afterwards (default: a
#                    temporary directory, removed unless something differs)
#   --self-test TOOL checks the harness itself on the quick set: TOOL against
#                    itself agrees; against a copy of it with one planted
#                    change (an extra line from stats) it differs, and says so
#   -h, --help       this text
#
# Exit status: 0 every case agrees, 1 some case differs, 2 bad usage or a
# failure of the harness itself.
#
# Examples:
#   tests/lum-binlog/compare_outputs.sh ../main/build/default/tools/lum-binlog/lum-binlog \
#       build/default/tools/lum-binlog/lum-binlog
#   tests/lum-binlog/compare_outputs.sh --large 1G OLD NEW ~/logs/*.bin
set -u -o pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() { sed -n '2,/^set -u/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; }
fail() {
  echo "compare_outputs: $*" >&2
  exit 2
}

quick=0 large="" work="" keep=0 selftest=""
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --large) [[ $# -ge 2 ]] || fail "--large needs a size (e.g. 1G)"; large=$2; shift ;;
    --work) [[ $# -ge 2 ]] || fail "--work needs a directory"; work=$2; keep=1; shift ;;
    --self-test) [[ $# -ge 2 ]] || fail "--self-test needs the tool"; selftest=$2; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) fail "unknown option $1 (see --help)" ;;
    *) break ;;
  esac
  shift
done

if [[ -n $selftest ]]; then
  [[ -x $selftest ]] || fail "$selftest is not an executable"
  tool=$(realpath "$selftest")
  dir=$(mktemp -d "${TMPDIR:-/tmp}/compare_outputs_self.XXXXXX") || fail "no temporary directory"
  trap 'rm -rf "$dir"' EXIT
  printf '#!/bin/sh\n"%s" "$@"\nrc=$?\n[ "$1" = stats ] && echo planted\nexit $rc\n' "$tool" >"$dir/planted"
  chmod +x "$dir/planted"
  "${BASH_SOURCE[0]}" --quick --work "$dir/same" "$tool" "$tool" >"$dir/same.log" 2>&1
  same=$?
  "${BASH_SOURCE[0]}" --quick --work "$dir/planted-run" "$tool" "$dir/planted" >"$dir/planted.log" 2>&1
  planted=$?
  ok=1
  if ((same != 0)); then
    echo "self-test: the tool against itself gave status $same:"
    sed 's/^/  /' "$dir/same.log"
    ok=0
  fi
  if ((planted != 1)) || ! grep -q '^differs: stats ' "$dir/planted.log" ||
    grep -q '^differs: json ' "$dir/planted.log"; then
    echo "self-test: the planted change (stats only) was not found as such (status $planted):"
    sed 's/^/  /' "$dir/planted.log"
    ok=0
  fi
  ((ok)) || exit 1
  echo "self-test: the tool against itself: $(tail -1 "$dir/same.log");" \
    "against a planted change: $(tail -1 "$dir/planted.log" | sed "s/ (kept in .*//")"
  exit 0
fi

(($# >= 2)) || {
  usage >&2
  exit 2
}
old=$1 new=$2
shift 2
for b in "$old" "$new"; do [[ -x $b && -f $b ]] || fail "$b is not an executable file"; done
old=$(realpath "$old") new=$(realpath "$new")

if [[ -z $work ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/compare_outputs.XXXXXX") || fail "no temporary directory"
else
  mkdir -p "$work" || fail "cannot make $work"
  work=$(realpath "$work")
  [[ -z $(ls -A "$work") ]] || fail "$work is not empty"
fi
differences=0 cases=0
finish() { if ((keep == 0 && differences == 0)); then rm -rf "$work"; fi; }
trap finish EXIT

mkdir -p "$work/bin-old" "$work/bin-new" "$work/in" "$work/cases" || fail "cannot write into $work"
ln -s "$old" "$work/bin-old/lum-binlog"
ln -s "$new" "$work/bin-new/lum-binlog"
in=$work/in

# ---- Inputs ----
corpus=()
for f in "$here"/corpus/*; do
  cp "$f" "$in/corpus-$(basename "$f")" && corpus+=("$in/corpus-$(basename "$f")")
done
((${#corpus[@]})) || fail "no corpus in $here/corpus"
synth() { # NAME SIZE SEED
  "$old" synth -o "$in/$1" --size "$2" --seed "$3" >/dev/null 2>&1 || fail "$old synth could not write $in/$1"
}
if ((quick)); then
  synth synth-1.bin 1M 1
  synths=("$in/synth-1.bin")
else
  synth synth-1.bin 4M 1
  synth synth-2.bin 4M 2
  synth synth-3.bin 4M 3
  synths=("$in/synth-1.bin" "$in/synth-2.bin" "$in/synth-3.bin")
fi
size=$(stat -c %s "$in/synth-1.bin")
head -c $((size / 2)) "$in/synth-1.bin" >"$in/synth-1-cut.bin"
cp "$in/synth-1.bin" "$in/synth-1-changed.bin"
for at in $((size / 3)) $((size * 2 / 3)); do
  printf '\x99\x00\x07' | dd of="$in/synth-1-changed.bin" bs=1 seek="$at" conv=notrunc status=none
done
: >"$in/empty.bin"
printf 'not a log at all\nbut a text\n' >"$in/text.bin"
extra=()
for f in "$@"; do
  [[ -f $f ]] || fail "$f is not a file"
  ln -s "$(realpath "$f")" "$in/input-$(basename "$f")" || fail "two inputs named $(basename "$f")"
  extra+=("$in/input-$(basename "$f")")
done
inputs=("${corpus[@]}" "${synths[@]}" "$in/synth-1-cut.bin" "$in/synth-1-changed.bin" "$in/empty.bin" "$in/text.bin")
inputs+=(${extra[@]+"${extra[@]}"})
[[ -n $large ]] && synth large.bin "$large" 7

# ---- Running and comparing ----

# Line N of FILE, cut to 300 characters, control characters shown.
line_of() { sed -n "${2}{p;q}" "$1" | cut -c1-300 | cat -v; }

# Where two files first differ, with that line of each.
first_difference() { # WHAT OLDFILE NEWFILE
  local out line
  out=$(cmp -- "$2" "$3" 2>&1 | head -1)
  line=$(sed -nE 's/.*line ([0-9]+).*/\1/p' <<<"$out")
  echo "  $1: ${out#*: }"
  if [[ -n $line ]]; then
    echo "    old: $(line_of "$2" "$line")"
    echo "    new: $(line_of "$3" "$line")"
  fi
}

# run_case [--stdin FILE | --pipe FILE] [--hash] ARGS...: ARGS through both
# binaries, each in a fresh directory, then compared.
run_case() {
  local stdin=/dev/null pipe="" hash=0
  while (($#)); do
    case $1 in
      --stdin) stdin=$2; shift 2 ;;
      --pipe) pipe=$2; shift 2 ;;
      --hash) hash=1; shift ;;
      *) break ;;
    esac
  done
  cases=$((cases + 1))
  local c=$work/cases/$cases side bin what="$*"
  what=${what//$in\//}
  [[ -n $pipe ]] && what="$what < pipe from ${pipe#"$in"/}"
  [[ $stdin != /dev/null ]] && what="$what < ${stdin#"$in"/}"
  mkdir -p "$c/old" "$c/new"
  echo "$what" >"$c/case"
  for side in old new; do
    bin=$work/bin-$side/lum-binlog
    (
      cd "$c/$side" || exit 125
      if [[ -n $pipe ]]; then
        cat -- "$pipe" | timeout 900 "$bin" "$@" 2>"$c/$side.err"
      else
        timeout 900 "$bin" "$@" <"$stdin" 2>"$c/$side.err"
      fi
      echo $? >"$c/$side.rc"
    ) | if ((hash)); then sha256sum >"$c/$side.out"; else sed "s|$work/bin-$side/|BIN/|g" >"$c/$side.out"; fi
    sed -i "s|$work/bin-$side/|BIN/|g" "$c/$side.err"
  done
  local first=""
  if [[ $(<"$c/old.rc") != $(<"$c/new.rc") ]]; then
    first="  exit status: $(<"$c/old.rc") -> $(<"$c/new.rc")"
  elif ! cmp -s "$c/old.out" "$c/new.out"; then
    if ((hash)); then
      # Both again at once, streamed, for where they part.
      local out
      out=$(cmp <(cd "$c/old" && "$work/bin-old/lum-binlog" "$@" <"$stdin" 2>/dev/null) \
        <(cd "$c/new" && "$work/bin-new/lum-binlog" "$@" <"$stdin" 2>/dev/null) 2>&1 | head -1)
      first="  stdout: ${out#*: }"
      local line
      line=$(sed -nE 's/.*line ([0-9]+).*/\1/p' <<<"$out")
      if [[ -n $line ]]; then
        for side in old new; do
          first+=$'\n'"    $side: $(cd "$c/$side" && "$work/bin-$side/lum-binlog" "$@" <"$stdin" 2>/dev/null |
            sed -n "${line}{p;q}" | cut -c1-300 | cat -v)"
        done
      fi
    else
      first=$(first_difference stdout "$c/old.out" "$c/new.out")
    fi
  elif ! cmp -s "$c/old.err" "$c/new.err"; then
    first=$(first_difference stderr "$c/old.err" "$c/new.err")
  else
    local files_old files_new f
    files_old=$(cd "$c/old" && find . -type f | sort)
    files_new=$(cd "$c/new" && find . -type f | sort)
    if [[ $files_old != "$files_new" ]]; then
      first="  files written: [$(echo $files_old)] -> [$(echo $files_new)]"
    else
      for f in $files_old; do
        if ! cmp -s "$c/old/$f" "$c/new/$f"; then
          first=$(first_difference "file ${f#./}" "$c/old/$f" "$c/new/$f")
          break
        fi
      done
    fi
  fi
  if [[ -n $first ]]; then
    differences=$((differences + 1))
    echo "differs: $what"
    echo "$first"
  else
    rm -rf "$c"
  fi
}

# The kinds a log defines, as its schema shows them (only names that need
# no escaping: the others could not be given on a command line as shown).
kinds_of() {
  "$old" schema "$1" 2>/dev/null | sed -nE 's/^kind 0x[0-9a-f]+ "([^"\\]*)" at .*/\1/p' | sort -u | head -40
}

for f in "${inputs[@]}"; do
  run_case stats "$f"
  run_case check "$f"
  run_case json "$f"
  run_case dump "$f"
  run_case schema "$f"
  run_case report -o report.html "$f"
  run_case top "$f"
  while IFS= read -r kind; do
    run_case csv --kind "$kind" "$f"
  done < <(kinds_of "$f")
  run_case csv --kind NoSuchKind "$f"
  for sub in stats check json dump; do
    run_case --stdin "$f" "$sub" -
  done
  for sub in stats json; do
    run_case --pipe "$f" "$sub" -
  done
done

s1=${synths[0]}
pairs=("${corpus[0]}" "$s1" "$s1" "$s1" "$s1" "$in/synth-1-cut.bin" "$in/synth-1-changed.bin" "$s1"
  "$in/corpus-valid_d40.bin" "$in/corpus-valid_d253.bin" "$s1" "$in/text.bin")
((${#synths[@]} > 2)) && pairs+=("$s1" "${synths[1]}" "${synths[2]}" "${synths[1]}")
((${#extra[@]} > 1)) && pairs+=("${extra[0]}" "${extra[1]}")
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
  a=${pairs[i]} b=${pairs[i + 1]}
  [[ -f $a && -f $b ]] || continue
  run_case diff "$a" "$b"
  run_case diff --json "$a" "$b"
  run_case report -o both.html "$a" "$b"
done

run_case json --follow --idle 1 "$s1"
run_case stats --follow --idle 1 "$s1"

run_case --help
run_case
run_case frobnicate "$s1"
for sub in dump json csv stats check schema top diff report synth; do
  run_case "$sub" --help
done
run_case csv "$s1"
run_case dump
run_case dump "$s1" extra
run_case stats --idle 0 "$s1"
run_case diff "$s1"
run_case report "$s1"
run_case dump no-such-file.bin
run_case synth -o x.bin --size lots

if [[ -n $large ]]; then
  f=$in/large.bin
  run_case --hash stats "$f"
  run_case --hash check "$f"
  run_case --hash json "$f"
  run_case --hash csv --kind DrawElements "$f"
  run_case --hash csv --kind BucketBinInfo "$f"
  run_case --hash dump "$f"
  run_case --hash report -o report.html "$f"
  run_case --hash diff "$f" "$s1"
  run_case --hash --stdin "$f" stats -
fi

if ((differences)); then
  keep=1
  echo "$differences of $cases cases differ (kept in $work/cases)"
  exit 1
fi
echo "all $cases cases agree"
exit 0
