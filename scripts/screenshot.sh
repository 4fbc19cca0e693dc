#!/usr/bin/env bash
# Remakes docs/screenshot.png: the window after a search, under a private X server with a window
# manager. Needs the CI build (HEXPEEK_PRESET=ci bash scripts/setup.sh), ImageMagick and xwd (imagemagick, x11-apps).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing_packages imagemagick x11-apps
[ -x build/app/hexpeek ] || HEXPEEK_PRESET=ci bash scripts/setup.sh

# A fixed folder, since the window shows the file's whole path.
work=/tmp/hexpeek-screenshot
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
# A copy of the program with settings of its own beside it: a window of a good size, in place.
cp build/app/hexpeek "$work/hexpeek"
printf '[Position]\r\nTop=40\r\nLeft=40\r\n[Size]\r\nWidth=620\r\nHeight=400\r\n' > "$work/hexpeek.INI"
head -c 65536 /usr/bin/ls > "$work/ls-head.bin"

cat > "$work/shoot.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
source "$PWD/tests/app/x11/xwindow.sh"
"$work/hexpeek" "$work/ls-head.bin" &
pid=\$!
window=\$(wait_for_window "\$pid")
sleep 0.5
xdotool windowactivate --sync "\$window"
xdotool mousemove --window "\$window" 150 51 click 1
xdotool type --delay 20 "4889??24"
xdotool key Return
sleep 0.5
xdotool mousemove --window "\$window" 0 0
sleep 0.3
# The whole screen, cut to the window and its frame, so the title bar shows too.
read -r left right top bottom < <(xprop -id "\$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
x=\$(xwininfo -id "\$window" | sed -n 's/.*Absolute upper-left X: *//p')
y=\$(xwininfo -id "\$window" | sed -n 's/.*Absolute upper-left Y: *//p')
w=\$(xwininfo -id "\$window" | sed -n 's/.*Width: *//p')
h=\$(xwininfo -id "\$window" | sed -n 's/.*Height: *//p')
echo "\$((w + left + right))x\$((h + top + bottom))+\$((x - left))+\$((y - top))" > "$work/crop.txt"
xwd -root -silent > "$work/window.xwd"
kill "\$pid"
SCRIPT
chmod +x "$work/shoot.sh"
tests/app/x11/withx.sh "$work/shoot.sh"
/usr/bin/convert "$work/window.xwd" -crop "$(cat "$work/crop.txt")" +repage -strip docs/screenshot.png
echo "wrote docs/screenshot.png"
