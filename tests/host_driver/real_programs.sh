# What the real-program tests and the benchmark share, sourced by them. The
# programs themselves run through the library with tools/lum-run.

# Exits 77 (skipped) naming what is missing, or fails when LUM_CI is set:
# CI installs every package these runs need.
require_commands() {
  local missing=()
  local command
  for command in "$@"; do
    command -v "$command" >/dev/null 2>&1 || missing+=("$command")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ -n "${LUM_CI:-}" ]; then
    echo "FAIL: missing ${missing[*]} (CI installs mesa-utils, xvfb, x11-apps, imagemagick)" >&2
    exit 1
  fi
  echo "SKIP: missing ${missing[*]}; install Debian's mesa-utils, xvfb, x11-apps and imagemagick" >&2
  exit 77
}

# Starts Xvfb on a free display; sets XVFB_PID and DISPLAY.
start_xvfb() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-400x400x24}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number
  read -r -t 10 number <"$fifo" || number=""
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "FAIL: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}
