#!/usr/bin/env bash
# `new` and `delete` of the classes whose heap objects come from Create do
# not compile, and the error names the way that does work; placement into
# the caller's own storage, where a class's rules allow it, and `new` of a
# driver's list do compile. Each case is one function body compiled against
# the exported headers.
#   class_new_test.sh CXX INCLUDE_DIR
set -euo pipefail
cxx=$1 include=$2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# expectation | function body | text the error must carry
cases=$(cat <<'CASES'
error|new LumMutex(LumMutexLevelNone, 0);|LumMutex::Create
error|delete LumMutex::Create(LumMutexLevelNone, 0);|Destroy
error|new LumMutex[2];|LumMutex::Create
error|struct Mine : LumMutex {}; new Mine;|LumMutex::Create
error|new LumSemaphore;|LumSemaphore::Create
error|delete LumSemaphore::Create();|Destroy
error|new LumEvent;|LumEvent::Create
error|delete LumEvent::Create("event");|Destroy
error|new LumSocket;|LumSocket::Create
error|delete LumSocket::Create();|Destroy
error|new LumBinLog;|LumBinLog::Create
error|delete LumBinLog::Create(nullptr);|Destroy
error|new LumFile;|LumFile::Create
ok|alignas(LumMutex) static unsigned char s[sizeof(LumMutex)]; new (s) LumMutex(LumMutexLevelNone, 0);|
ok|alignas(LumSemaphore) static unsigned char s[sizeof(LumSemaphore)]; new (s) LumSemaphore();|
ok|struct Mine : LumLinkedList { int extra; }; delete new Mine; delete[] new Mine[2];|
ok|struct alignas(64) Wide : LumLinkedList {}; delete new Wide; delete[] new Wide[2];|
ok|alignas(LumLinkedList) static unsigned char s[sizeof(LumLinkedList)]; new (s) LumLinkedList();|
CASES
)

failures=0
n=0
while IFS='|' read -r expect body text; do
  n=$((n + 1))
  {
    for header in lum_bin_log.h lum_event.h lum_file.h lum_linked_list.h lum_mutex.h lum_semaphore.h lum_socket.h; do
      echo "#include \"$header\""
    done
    echo "void Case() { $body }"
  } >"$work/case$n.cpp"
  if "$cxx" -std=c++17 -fno-rtti -fsyntax-only -I"$include" "$work/case$n.cpp" >"$work/case$n.out" 2>&1; then
    [ "$expect" = ok ] && continue
    echo "FAIL: compiles: $body" >&2
  elif [ "$expect" = ok ]; then
    echo "FAIL: does not compile: $body" >&2
    cat "$work/case$n.out" >&2
  elif grep -qF -- "$text" "$work/case$n.out"; then
    continue
  else
    echo "FAIL: the error does not name '$text': $body" >&2
    cat "$work/case$n.out" >&2
  fi
  failures=$((failures + 1))
done <<<"$cases"
[ "$failures" -eq 0 ] || { echo "$failures of $n cases failed" >&2; exit 1; }
echo "PASS: $n cases"
