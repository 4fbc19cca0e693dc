#!/usr/bin/env bash
# The title bar of the running program, as X11 shows it, is exactly "Hexpeek".
set -euo pipefail
program="$1"
workdir=$(mktemp -d)
cp "$program" "$workdir/hexpeek"   # its settings file then lands in the throwaway folder
"$workdir/hexpeek" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$workdir"' EXIT

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window of the program appeared" >&2; exit 1; }

net_name=$(xprop -id "$window" _NET_WM_NAME)
wm_name=$(xprop -id "$window" WM_NAME)
echo "$net_name"
echo "$wm_name"
[ "$net_name" = '_NET_WM_NAME(UTF8_STRING) = "Hexpeek"' ] || { echo "unexpected _NET_WM_NAME" >&2; exit 1; }
case "$wm_name" in
  'WM_NAME(STRING) = "Hexpeek"'|'WM_NAME(UTF8_STRING) = "Hexpeek"'|'WM_NAME(COMPOUND_TEXT) = "Hexpeek"') ;;
  *) echo "unexpected WM_NAME" >&2; exit 1 ;;
esac
