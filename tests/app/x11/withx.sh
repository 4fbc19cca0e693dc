#!/usr/bin/env bash
# Runs a command under a private virtual X server with a window manager, then stops both.
# Usage: withx.sh COMMAND [ARGS...]; the command sees DISPLAY set to the private server.
set -euo pipefail
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "withx.sh: $tool is not installed" >&2; exit 1; }
done

# -displayfd lets the server pick a free display number, so parallel tests never collide.
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$fdfile" "${wmlog:-}"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
[ -s "$fdfile" ] || { echo "withx.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$fdfile")"

wmlog=$(mktemp)
wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_FRAME_EXTENTS'
}
# The window manager is ready once it has announced itself and what it supports. A start that does
# not get there is tried again, and a second failure stops the test: every window test needs a frame.
for attempt in 1 2; do
  openbox --sm-disable >>"$wmlog" 2>&1 &
  wm=$!
  for _ in $(seq 200); do
    wm_ready && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  wm_ready && break
  kill "$wm" 2>/dev/null || true
  wm=""
done
if ! wm_ready; then
  echo "withx.sh: openbox did not start:" >&2
  cat "$wmlog" >&2
  exit 1
fi
sleep 0.2
unset QT_QPA_PLATFORM
"$@"
