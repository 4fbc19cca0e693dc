#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get (CI's machine is a throwaway
# one), and uses the installed programs as a normal user would: hexpeek-find on a file, then the
# window under a private X server: load a file, type a key, Enter, copy the log, close. The package
# is removed again at the end. Needs root (for apt-get and to act as user nobody).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package_test.sh: needs root to install the package and act as nobody" >&2; exit 1; }

build=build
(cd "$build" && rm -f hexpeek_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$PWD/$build"/hexpeek_*.deb)
echo "package: $deb"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq hexpeek >/dev/null 2>&1 || true; rm -rf "${work:-}"' EXIT

# A home and a data file for user nobody, whose own home (/nonexistent) does not exist.
work=$(mktemp -d)
chmod 755 "$work"
home="$work/home"
mkdir "$home"
chown nobody:nogroup "$home"
printf 'MZ\x90\x00MZ' > "$work/sample.bin"
chmod 644 "$work/sample.bin"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$home" XDG_RUNTIME_DIR= "$@"; }

printf '[SrchStrt]\r\nFile:%s\r\nKey: 4D5A\r\n  0000000: 4D 5A \r\n  0000004: 4D 5A \r\n[SrchEnd]\r\n' "$work/sample.bin" \
  > "$work/expected.log"
as_nobody /usr/bin/hexpeek-find "$work/sample.bin" 4D5A > "$work/found.log"
cmp "$work/expected.log" "$work/found.log" || { echo "the installed hexpeek-find wrote another log:"; od -c "$work/found.log" | head; exit 1; }
echo "installed hexpeek-find as nobody: the expected log"

cat > "$work/window.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
source "$PWD/tests/app/x11/xwindow.sh"
setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$home" XDG_RUNTIME_DIR= /usr/bin/hexpeek "$work/sample.bin" &
pid=\$!
window=\$(wait_for_window "\$pid") || { echo "the installed window did not appear" >&2; exit 1; }
sleep 0.5
xdotool windowactivate --sync "\$window"
xdotool mousemove --window "\$window" 150 51 click 1   # the key box
sleep 0.2
xdotool type --delay 20 "4D5A"
xdotool key Return
sleep 0.5
xdotool mousemove --window "\$window" 200 130 click 1  # the log
xdotool key ctrl+a ctrl+c
sleep 0.3
xclip -o -selection clipboard > "$work/copied.txt"
wmctrl -c Hexpeek
for _ in \$(seq 100); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "\$pid" 2>/dev/null; then echo "the window did not close" >&2; kill "\$pid"; exit 1; fi
wait "\$pid"
SCRIPT
chmod +x "$work/window.sh"
tests/app/x11/withx.sh "$work/window.sh"

# The clipboard has the log with LF line ends, as text widgets copy it.
tr -d '\r' < "$work/expected.log" > "$work/expected-copy.txt"
cmp -s "$work/expected-copy.txt" "$work/copied.txt" || { echo "the window's log was not the expected one:"; cat "$work/copied.txt"; exit 1; }
echo "installed window as nobody: loaded the file, searched, copied the log, closed"
settings="$home/.config/hexpeek/hexpeek.INI"
[ -f "$settings" ] || { echo "no settings file in the user's folder"; ls -laR "$home"; exit 1; }
grep -q "^OpenPath=$home" "$settings" || { echo "OpenPath is not the home folder:"; cat "$settings"; exit 1; }
[ "$(stat -c %a "$home/.config/hexpeek")" = 700 ] || { echo "the settings folder is open to others"; exit 1; }
[ "$(stat -c %U "$settings")" = nobody ] || { echo "the settings file is not the user's"; exit 1; }
echo "settings written to $settings:"
cat "$settings"
