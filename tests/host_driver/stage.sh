# Staging of the host driver for real programs, sourced by the test scripts,
# the demo and the benchmark.
#
#   stage_root DIR LIBRARY DRIVER
# makes DIR a device root for the test flavour of the library: the driver at
# DIR/vendor/lib64/egl/libLUMGLESv2_talven.so (the fixed path, which the
# test flavour looks up under "."), DIR/data/misc/gpu/ for binary logs, and
# DIR/lib holding libEGL.so.1 (what programs load) and libLUMEGL_talven.so
# (what the driver links) as links to LIBRARY, so that a program loads the
# library in place of the system's libEGL and the driver binds to that copy,
# and libGLESv2.so.2 as a link to the staged driver, the program's GLES;
# libEGL.so and libGLESv2.so likewise, for programs that load the libraries
# by those names (glmark2-es2 tries them first).
#
#   through DIR COMMAND...   runs COMMAND in DIR through the library
#   straight DIR COMMAND...  runs COMMAND in DIR on the system EGL
stage_root() {
  local dir=$1 library=$2 driver=$3
  mkdir -p "$dir/vendor/lib64/egl" "$dir/lib" "$dir/data/misc/gpu"
  ln -sf "$driver" "$dir/vendor/lib64/egl/libLUMGLESv2_talven.so"
  ln -sf "$library" "$dir/lib/libEGL.so.1"
  ln -sf "$library" "$dir/lib/libLUMEGL_talven.so"
  ln -sf "$dir/vendor/lib64/egl/libLUMGLESv2_talven.so" "$dir/lib/libGLESv2.so.2"
  ln -sf "$library" "$dir/lib/libEGL.so"
  ln -sf "$dir/vendor/lib64/egl/libLUMGLESv2_talven.so" "$dir/lib/libGLESv2.so"
}

through() {
  local dir=$1
  shift
  (cd "$dir" && LD_LIBRARY_PATH="$dir/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@")
}

straight() {
  local dir=$1
  shift
  (cd "$dir" && "$@")
}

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
