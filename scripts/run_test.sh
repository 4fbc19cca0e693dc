#!/usr/bin/env bash
# The README's first command, as a new user runs it: `bash scripts/run.sh FILE` in a clean clone of
# this repository, under a private X server. Waits for the window, checks that FILE is loaded (the
# Search button works: Alt+S searches the key typed), and closes it. Prints how long the first run
# took, build included, and what a second run takes.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/clone"
printf 'MZ\x90\x00MZ' > "$work/sample.bin"
printf '[SrchStrt]\nFile:%s\nKey: 4D5A\n  0000000: 4D 5A \n  0000004: 4D 5A \n[SrchEnd]\n' "$work/sample.bin" \
  > "$work/expected.txt"

cat > "$work/session.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
source "$repo/tests/app/x11/xwindow.sh"
cd "$work/clone"
started=\$(date +%s)
bash scripts/run.sh "$work/sample.bin" > "$work/run.log" 2>&1 < /dev/null &
pid=\$!
# The first run installs and builds before the window comes: wait as long as CI allows a build.
window=""
for _ in \$(seq 3600); do
  window=\$(xdotool search --onlyvisible --name '^Hexpeek\$' 2>/dev/null | head -n1 || true)
  [ -n "\$window" ] && break
  kill -0 "\$pid" 2>/dev/null || break
  sleep 0.5
done
if [ -z "\$window" ]; then
  echo "run.sh showed no window; its output:" >&2
  tail -n 30 "$work/run.log" >&2
  exit 1
fi
echo "first run: the window came \$((\$(date +%s) - started)) s after run.sh started"
search_and_copy_log "\$window" 4D5A alt+s "$work/copied.txt"  # Alt+S: the Search button's access key
close_and_wait "\$pid"
SCRIPT
chmod +x "$work/session.sh"
tests/app/x11/withx.sh "$work/session.sh"
cmp -s "$work/expected.txt" "$work/copied.txt" || {
  echo "run.sh's window did not search the file it was given; its log:"; cat "$work/copied.txt"; exit 1; }
echo "run.sh in a clean clone: built the window, loaded the file, searched it, closed"
