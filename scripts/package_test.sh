#!/usr/bin/env bash
# Builds the Debian package as the README says, checks it as Debian would (lintian --pedantic: no
# error and no warning; hardening-check on both programs), installs it with the README's command
# (CI's machine is a throwaway one), and uses the installed programs as users would: hexpeek-find on
# a file as nobody, the window as nobody (load, search, copy the log, close) and as root, each of
# whom must find their settings in their own configuration folder and none beside the program. A
# copy put in place by `cmake --install` is tried the same way. The package is removed at the end.
# Needs root (for apt-get and to act as user nobody).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package_test.sh: needs root to install the package and act as nobody" >&2; exit 1; }
source scripts/packages.sh
install_missing_packages lintian devscripts sudo

# The README's commands, exactly.
bash scripts/package.sh
sudo apt-get install ./build-package/hexpeek_*.deb < /dev/null > /dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq hexpeek >/dev/null 2>&1 || true; rm -rf "${work:-}"' EXIT
deb=$(ls "$PWD"/build-package/hexpeek_*.deb)
echo "package: $deb"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'

# lintian prints every tag down to the pedantic ones; an error or a warning fails the test.
lintian --pedantic --display-level '>=pedantic' --allow-root --fail-on error,warning "$deb" ||
  { echo "lintian found errors or warnings in the package"; exit 1; }
echo "lintian --pedantic: no error, no warning"

# Control-flow protection is not asked: Debian 12 builds its C start files without it, so no
# program linked there has it. hexpeek-find has no call whose buffer size only a run-time check can
# bound, so it holds no protected function for hardening-check to find: that _FORTIFY_SOURCE was in
# force for every one of its sources is checked in the build's own commands instead.
hardening-check --nocfprotection /usr/bin/hexpeek
hardening-check --nocfprotection --nofortify /usr/bin/hexpeek-find
unfortified=$(grep '"command":' build-package/compile_commands.json | grep -vc -- '-D_FORTIFY_SOURCE=3' || true)
[ "$unfortified" -eq 0 ] || { echo "$unfortified sources of the package were built without _FORTIFY_SOURCE=3"; exit 1; }
echo "hardening-check: both programs pass; every source built with _FORTIFY_SOURCE=3"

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
search_and_copy_log "\$window" 4D5A Return "$work/copied.txt"
close_and_wait "\$pid"
SCRIPT
chmod +x "$work/window.sh"
tests/app/x11/withx.sh "$work/window.sh"

# The clipboard has the log with LF line ends, as text widgets copy it.
tr -d '\r' < "$work/expected.log" > "$work/expected-copy.txt"
cmp -s "$work/expected-copy.txt" "$work/copied.txt" || { echo "the window's log was not the expected one:"; cat "$work/copied.txt"; exit 1; }
echo "installed window as nobody: loaded the file, searched, copied the log, closed"

# Starts PROGRAM (as USER, with HOME) on the sample under a private X server and closes it.
open_and_close() {
  local user="$1" userhome="$2" program="$3"
  cat > "$work/openclose.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
source "$PWD/tests/app/x11/xwindow.sh"
setpriv --reuid=$user --regid=\$(id -g $user) --clear-groups env HOME="$userhome" XDG_CONFIG_HOME= XDG_RUNTIME_DIR= \
  "$program" "$work/sample.bin" &
pid=\$!
wait_for_window "\$pid" > /dev/null || { echo "$program did not show its window" >&2; exit 1; }
sleep 0.3
close_and_wait "\$pid"
SCRIPT
  chmod +x "$work/openclose.sh"
  tests/app/x11/withx.sh "$work/openclose.sh"
}

# Checks that USER's settings went to HOME/.config/hexpeek/hexpeek.INI, private to them, and that
# nothing was written beside PROGRAM.
expect_settings_in_home() {
  local user="$1" userhome="$2" program="$3"
  local settings="$userhome/.config/hexpeek/hexpeek.INI"
  [ -f "$settings" ] || { echo "$program as $user: no settings file in the user's folder"; ls -laR "$userhome"; exit 1; }
  grep -q "^OpenPath=$userhome" "$settings" || { echo "$program as $user: OpenPath is not the home folder:"; cat "$settings"; exit 1; }
  [ "$(stat -c %a "$userhome/.config/hexpeek")" = 700 ] || { echo "$program as $user: the settings folder is open to others"; exit 1; }
  [ "$(stat -c %U "$settings")" = "$user" ] || { echo "$program as $user: the settings file is not the user's"; exit 1; }
  if ls "$(dirname "$program")" | grep -qi '\.ini$'; then
    echo "$program as $user: a settings file was written beside the program:"; ls -la "$(dirname "$program")"; exit 1
  fi
  echo "$program as $user: settings in $settings, none beside the program"
}

expect_settings_in_home nobody "$home" /usr/bin/hexpeek
cat "$home/.config/hexpeek/hexpeek.INI"
# Root may write /usr/bin, and must still not leave a file there that no package owns.
roothome="$work/roothome"
mkdir "$roothome"
open_and_close root "$roothome" /usr/bin/hexpeek
expect_settings_in_home root "$roothome" /usr/bin/hexpeek

# A copy put in place by `cmake --install`, in a folder that every user may write: the marker it
# installs, not the folder's rights, keeps its settings out of that folder.
prefix="$work/prefix"
cmake --install build-package --prefix "$prefix" > /dev/null
chmod 755 "$prefix"
chmod 1777 "$prefix/bin"
for user in root nobody; do
  userhome="$work/home-$user-install"
  mkdir "$userhome"
  chown "$user:$(id -gn "$user")" "$userhome"
  open_and_close "$user" "$userhome" "$prefix/bin/hexpeek"
  expect_settings_in_home "$user" "$userhome" "$prefix/bin/hexpeek"
done
