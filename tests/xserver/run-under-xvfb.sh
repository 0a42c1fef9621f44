#!/usr/bin/env bash
# Runs one test program on Qt's xcb platform under a fresh virtual X server
# of its own (Xvfb, 1600 x 1200), with or without a window manager:
#   run-under-xvfb.sh none|openbox PROGRAM [ARGS...]
# The program's exit status is this script's. With openbox, the program
# starts once the window manager has said it is up.
set -euo pipefail

if [ "${QELT_XVFB_INSIDE:-}" != 1 ]; then
  export QELT_XVFB_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$0" "$@"
fi

wm="$1"
shift
export QELT_TEST_PLATFORM=xcb
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

case "$wm" in
  none)
    exec "$@"
    ;;
  openbox)
    ready="$(mktemp -d)"
    trap 'rm -rf "$ready"' EXIT
    openbox --sm-disable --startup "touch $ready/up" >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 200); do
      [ -e "$ready/up" ] && break
      sleep 0.05
    done
    if [ ! -e "$ready/up" ]; then
      echo "openbox did not start" >&2
      kill "$wm_pid" 2>/dev/null || true
      exit 1
    fi
    status=0
    "$@" || status=$?
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    exit "$status"
    ;;
  *)
    echo "usage: $0 none|openbox PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
