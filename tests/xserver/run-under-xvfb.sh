#!/usr/bin/env bash
# Runs one test program on Qt's xcb platform in a virtual X server of its own
# (Xvfb, 1600 x 1200), with or without a window manager:
#   run-under-xvfb.sh none|openbox PROGRAM [ARGS...]
# The program's exit status is this script's. The server takes the first
# free display number itself (-displayfd), so runs side by side do not race
# for one; with openbox, the program starts once the window manager is up.
set -euo pipefail

if [ $# -lt 2 ] || { [ "$1" != none ] && [ "$1" != openbox ]; }; then
  echo "usage: $0 none|openbox PROGRAM [ARGS...]" >&2
  exit 2
fi
wm="$1"
shift

work="$(mktemp -d)"
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# Waits up to 10 s for the file $1 to hold something.
await() {
  local _
  for _ in $(seq 1 200); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
if ! await "$work/display"; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export QELT_TEST_PLATFORM=xcb
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

if [ "$wm" = openbox ]; then
  openbox --sm-disable --startup "touch $work/wm-up" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do
    [ -e "$work/wm-up" ] && break
    sleep 0.05
  done
  if [ ! -e "$work/wm-up" ]; then
    echo "openbox did not start" >&2
    exit 1
  fi
fi

status=0
"$@" || status=$?
exit "$status"
