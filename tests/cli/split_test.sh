#!/usr/bin/env bash
# A sweep split over several runs with GNU parallel, as a corpus spread over machines would be, merges
# by concatenation into exactly the output of one run over the whole list (log, -c and -l forms).
# Usage: split_test.sh HEXPEEK_FIND [REPOSITORY]: with the repository, the README's own split runs too.
set -euo pipefail
finder="$1"
repo="${2:-}"
command -v parallel >/dev/null || { echo "GNU parallel is missing (scripts/setup.sh installs it)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# 300 files in nested folders, a third of them with a hit, names with blanks among them.
for i in $(seq 0 299); do
  folder="corpus/d$((i % 7))/sub $((i % 3))"
  mkdir -p "$folder"
  file="$folder/f$(printf %03d "$i").bin"
  head -c $((RANDOM % 5000)) /dev/urandom > "$file"
  if [ $((i % 3)) -eq 0 ]; then
    printf '\x4D\x5A\x90\x00' >> "$file"
    head -c $((RANDOM % 100)) /dev/urandom >> "$file"
  fi
done
find corpus -type f -print0 | sort -z > list
printf '4D5A9000\n4D5A??00\n' > keys.txt

status=0
for form in "" "-c" "-l"; do
  # shellcheck disable=SC2086  # the form is one option or none
  "$finder" $form -0 --files-from=list -f keys.txt > whole || [ $? -eq 1 ]
  # shellcheck disable=SC2086
  parallel --will-cite --pipe --recend '\0' -N 37 -k -j 4 \
    "$finder" $form -0 --files-from=- -f keys.txt < list > merged || true
  if ! cmp -s whole merged; then
    echo "split run ${form:-(log)}: the merged output differs from one run over the whole list"
    status=1
  elif [ ! -s whole ]; then
    echo "split run ${form:-(log)}: no output at all"
    status=1
  fi
done
if [ -n "$repo" ]; then
  # The README's two commands, exactly as written, from the repository's root, into a scratch copy of
  # the names they write there.
  readme_commands="$(sed -n '/^### Sweeping a corpus/,/^```$/p' "$repo/README.md" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')"
  [ "$(printf '%s\n' "$readme_commands" | wc -l)" -eq 2 ] || { echo "the README's split is not two commands"; exit 1; }
  mkdir readme && ln -s "$(dirname "$(dirname "$finder")")" readme/build
  # parallel's status counts the pieces without a hit (status 1 each): the output is what is checked.
  (cd readme && bash -c "$readme_commands") || true
  "$finder" -0 --files-from=readme/list -c -e 4D5A9000 > readme/whole || true
  if [ ! -s readme/counts.txt ] || ! cmp -s readme/whole readme/counts.txt; then
    echo "the README's split: its merged counts differ from one run's"
    status=1
  fi
fi
[ "$status" -eq 0 ] && echo "split runs merge into the whole run's output: log, -c, -l"
exit "$status"
