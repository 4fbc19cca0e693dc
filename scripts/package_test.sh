#!/usr/bin/env bash
# Builds the Debian packages as the README says, checks them as Debian would (lintian --pedantic: no
# error and no warning; hardening-check on both programs; each package's dependencies), checks that
# two builds of the last commit in two folders give the same bytes, installs them with the README's
# command (CI's machine is a throwaway one), runs the guide's recipe for many machines over a real
# ssh hop to the installed hexpeek-find, and uses the installed programs as users would:
# hexpeek-find on a file as nobody, the window as nobody (load, search, copy the log, close) and as
# root, each of whom must find their settings in their own configuration folder and none beside the
# program. A copy put in place by `cmake --install` is tried the same way. The packages are removed
# at the end. Needs root (for apt-get, sshd and to act as user nobody).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package_test.sh: needs root to install the packages and act as nobody" >&2; exit 1; }
source scripts/packages.sh
install_missing_packages lintian devscripts sudo openssh-server openssh-client parallel

# The README's commands, exactly.
bash scripts/package.sh
sudo apt-get install ./build-package/hexpeek_*.deb ./build-package/hexpeek-find_*.deb < /dev/null > /dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq hexpeek hexpeek-find >/dev/null 2>&1 || true
  [ -n "${sshd_pid:-}" ] && kill "$sshd_pid" 2>/dev/null; rm -rf "${work:-}"' EXIT
debs=("$PWD"/build-package/hexpeek-find_*.deb "$PWD"/build-package/hexpeek_*.deb)
for deb in "${debs[@]}"; do
  echo "package: $deb"
  dpkg-deb -f "$deb" Depends Recommends
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'
done

# lintian prints every tag down to the pedantic ones; an error or a warning fails the test.
lintian --pedantic --display-level '>=pedantic' --allow-root --fail-on error,warning "${debs[@]}" ||
  { echo "lintian found errors or warnings in the packages"; exit 1; }
echo "lintian --pedantic: no error, no warning"

# The command line is for servers too: nothing of the window may come with it.
find_depends=$(dpkg-deb -f build-package/hexpeek-find_*.deb Depends)
if grep -qiE 'qt|font|x11|libgl' <<< "$find_depends"; then
  echo "hexpeek-find depends on more than the C and C++ libraries: $find_depends"; exit 1
fi
window_depends=$(dpkg-deb -f build-package/hexpeek_*.deb Depends)
grep -q 'fonts-ipafont-gothic | fonts-japanese-gothic' <<< "$window_depends" &&
  grep -q 'qt6-qpa-plugins' <<< "$window_depends" ||
  { echo "hexpeek does not depend on Qt's platform plugins and a Japanese font: $window_depends"; exit 1; }
echo "dependencies: hexpeek-find on the C and C++ libraries alone; hexpeek on Qt, its plugins and a font"

# Control-flow protection is not asked: Debian 12 builds its C start files without it, so no
# program linked there has it.
hardening-check --nocfprotection /usr/bin/hexpeek
hardening-check --nocfprotection /usr/bin/hexpeek-find
unfortified=$(grep '"command":' build-package/compile_commands.json | grep -vc -- '-D_FORTIFY_SOURCE=3' || true)
[ "$unfortified" -eq 0 ] || { echo "$unfortified sources of the packages were built without _FORTIFY_SOURCE=3"; exit 1; }
echo "hardening-check: both programs pass; every source built with _FORTIFY_SOURCE=3"

# Two builds of the last commit, each in a folder of its own (another path, as another machine's),
# give the same bytes: the times are the commit's, the paths mapped away.
twice=$(mktemp -d)
for n in 1 2; do
  git clone -q --no-hardlinks "$PWD" "$twice/build-$n/hexpeek"
  (cd "$twice/build-$n/hexpeek" && bash scripts/package.sh > /dev/null)
done
for deb in hexpeek-find_ hexpeek_; do
  first=$(sha256sum "$twice"/build-1/hexpeek/build-package/${deb}*.deb | cut -d' ' -f1)
  second=$(sha256sum "$twice"/build-2/hexpeek/build-package/${deb}*.deb | cut -d' ' -f1)
  echo "reproducible: ${deb%_} $first $second"
  [ "$first" = "$second" ] || { echo "two builds of one commit gave different ${deb%_} packages"; exit 1; }
done
rm -rf "$twice"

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

# The guide's recipe for many machines over a real ssh hop: an sshd on a private port of this
# machine with a key made for the test, and the guide's two lines with --sshlogin naming that login
# beside this machine (:), the ssh pieces going to the installed hexpeek-find in the login's home
# folder. Each form's merged output must equal one run's, and parallel's status be 0 though many
# pieces have no hit. JSON's summary closes each run, one per piece: the rest must be equal.
ssh_dir="$work/ssh"
mkdir -m 700 "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user"
cp "$ssh_dir/user.pub" "$ssh_dir/authorized_keys"
mkdir -p /run/sshd
port=$((20000 + RANDOM % 20000))
/usr/sbin/sshd -D -e -p "$port" -h "$ssh_dir/host" -o ListenAddress=127.0.0.1 \
  -o AuthorizedKeysFile="$ssh_dir/authorized_keys" -o PasswordAuthentication=no -o UsePAM=no \
  -o PermitRootLogin=prohibit-password -o StrictModes=no -o PidFile="$ssh_dir/sshd.pid" \
  -o MaxStartups=200 -o MaxSessions=200 -o LogLevel=VERBOSE 2> "$ssh_dir/sshd.log" &
sshd_pid=$!
export PARALLEL_SSH="ssh -p $port -i $ssh_dir/user -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR"
for _ in $(seq 100); do $PARALLEL_SSH root@127.0.0.1 true 2>/dev/null && break; sleep 0.1; done
$PARALLEL_SSH root@127.0.0.1 'command -v hexpeek-find' || { echo "no installed hexpeek-find over ssh"; cat "$ssh_dir/sshd.log"; exit 1; }
source scripts/docblocks.sh
recipe="$(guide_recipe "$PWD" root@127.0.0.1,:)"
# One run over the whole list: the recipe's own search, its list given whole.
search="$(recipe_search "$recipe" list)"
mkdir "$work/recipe"
for form in -c -l "" --json; do
  (cd "$work/recipe" && rm -f list counts.txt && bash -c "${recipe//--files-from=- -c /--files-from=- $form }") ||
    { echo "the guide's recipe ${form:-(log)} over ssh: parallel's status is not 0"; exit 1; }
  one_run="${search//--files-from=list -c /--files-from=list $form }"
  (cd "$work/recipe" && bash -c "$one_run" > whole) || [ $? -eq 1 ]
  if [ "$form" = --json ]; then
    for f in whole counts.txt; do grep -v '"type":"summary"' "$work/recipe/$f" > "$work/recipe/$f.hits" || true; done
    cmp "$work/recipe/whole.hits" "$work/recipe/counts.txt.hits" || { echo "the recipe's merged JSON differs"; exit 1; }
  else
    cmp "$work/recipe/whole" "$work/recipe/counts.txt" || { echo "the recipe's merged ${form:-log} differs"; exit 1; }
  fi
  echo "the guide's recipe ${form:-(log)} over ssh: $(wc -l < "$work/recipe/counts.txt") lines, as one run's; status 0"
done
sessions=$(grep -c 'Accepted publickey' "$ssh_dir/sshd.log" || true)
[ "$sessions" -gt 4 ] || { echo "the recipe's pieces did not go through ssh ($sessions sessions)"; exit 1; }
echo "the recipe's pieces went through $sessions ssh sessions"
kill "$sshd_pid"
sshd_pid=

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
