#!/usr/bin/env bash
# A sweep split over several runs with GNU parallel, as a corpus spread over machines would be, merges
# by concatenation into exactly the output of one run over the whole list (log, -c and -l forms).
# Usage: split_test.sh HEXPEEK_FIND [REPOSITORY]: with the repository, the guide's own recipe runs too.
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
  # The guide's recipe for many machines, its hosts left out (`:` alone: this machine, no ssh), the
  # built hexpeek-find on the PATH as the installed one is on each host's. Its status must be 0: a
  # piece without a hit is no failed job. The package test runs it over a real ssh hop.
  source "$repo/scripts/docblocks.sh"
  recipe="$(guide_recipe "$repo" :)" || exit 1
  mkdir -p recipe/bin && ln -s "$finder" recipe/bin/hexpeek-find
  if ! (cd recipe && PATH="$PWD/bin:$PATH" bash -c "$recipe"); then
    echo "the guide's recipe: parallel's status is not 0"
    status=1
  fi
  # One run over the whole list: the recipe's own search, its list given whole.
  search="$(recipe_search "$recipe" list)" || exit 1
  (cd recipe && PATH="$PWD/bin:$PATH" bash -c "$search" > whole) || true
  if [ ! -s recipe/counts.txt ] || ! cmp -s recipe/whole recipe/counts.txt; then
    echo "the guide's recipe: its merged counts differ from one run's"
    status=1
  fi
fi
[ "$status" -eq 0 ] && echo "split runs merge into the whole run's output: log, -c, -l"
exit "$status"
