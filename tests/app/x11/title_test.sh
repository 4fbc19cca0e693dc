#!/usr/bin/env bash
# The running program as X11 shows it: the title is exactly "Hexpeek", the window class is the one the
# desktop entry names (so task bars group the window with its entry), and the window carries its icon.
set -euo pipefail
program="$1"
desktop_entry="$(dirname "$0")/../../../data/hexpeek.desktop"
workdir=$(mktemp -d)
cp "$program" "$workdir/hexpeek"   # its settings file then lands in the throwaway folder
"$workdir/hexpeek" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$workdir"' EXIT

source "$(dirname "$0")/xwindow.sh"
window=$(wait_for_window "$pid") || { echo "no window of the program appeared" >&2; exit 1; }

net_name=$(xprop -id "$window" _NET_WM_NAME)
wm_name=$(xprop -id "$window" WM_NAME)
echo "$net_name"
echo "$wm_name"
[ "$net_name" = '_NET_WM_NAME(UTF8_STRING) = "Hexpeek"' ] || { echo "unexpected _NET_WM_NAME" >&2; exit 1; }
case "$wm_name" in
  'WM_NAME(STRING) = "Hexpeek"'|'WM_NAME(UTF8_STRING) = "Hexpeek"'|'WM_NAME(COMPOUND_TEXT) = "Hexpeek"') ;;
  *) echo "unexpected WM_NAME" >&2; exit 1 ;;
esac

wm_class=$(xprop -id "$window" WM_CLASS)
echo "$wm_class"
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
[ "$wm_class" = "WM_CLASS(STRING) = \"hexpeek\", \"$startup_class\"" ] || { echo "the window class is not the desktop entry's" >&2; exit 1; }

# _NET_WM_ICON holds the icon at each size; xprop draws each one under a heading with its size.
sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ' || true)
echo "icons: $sizes"
for size in 16 32 48; do
  case "$sizes" in
    *"Icon ($size x $size)"*) ;;
    *) echo "no ${size}x${size} icon on the window" >&2; exit 1 ;;
  esac
done
