#!/usr/bin/env bash
# Whole-process comparison of hexpeek-find with yara, rg and grep on 1 GiB of pseudo-random bytes and
# 1 GiB of the system's own executables. Prints a markdown table of seconds and hit counts.
# Usage: bash bench/peers.sh [SIZE_MIB]   (default 1024; the inputs are cached in $BENCH_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib="${1:-1024}"
source bench/prepare.sh yara ripgrep grep python3 time

bytes=$((size_mib * 1048576))
random="$work/random-$size_mib.bin"
executables="$work/executables-$size_mib.bin"
if [ ! -s "$random" ]; then
  python3 - "$random" "$bytes" <<'PY'
import random, sys
out, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261221)          # a fixed seed: the same input on every machine
with open(out, "wb") as f:
    left = size
    while left:
        n = min(left, 1 << 24)
        f.write(rng.randbytes(n))
        left -= n
PY
fi
if [ ! -s "$executables" ]; then
  : > "$executables"
  while [ "$(stat -c %s "$executables")" -lt "$bytes" ]; do
    find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -print0 |
      sort -z | xargs -0 cat >> "$executables" 2>/dev/null || true
  done
  truncate -s "$bytes" "$executables"
fi

# Each key as hexpeek takes it, as a YARA hex string, and as a byte regex for rg and grep.
keys=(4D5A9000 4D5A??00 FF15 488B05C3000000000F1F440000554889 488B????????4885C0 E8?????? 0?1?2?3? ?A?? ????4D5A)
yara_string() {
  local key=$1 out="" i
  for ((i = 0; i < ${#key}; i += 2)); do out+="${key:i:2} "; done
  echo "{ $out}"
}
byte_regex() {
  local key=$1 out="" i hi lo v
  for ((i = 0; i < ${#key}; i += 2)); do
    hi=${key:i:1}; lo=${key:i+1:1}
    if [ "$hi$lo" = "??" ]; then out+='[\x00-\xFF]'
    elif [ "$lo" = "?" ]; then out+="[\\x${hi}0-\\x${hi}F]"
    elif [ "$hi" = "?" ]; then
      out+='['; for v in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do out+="\\x$v$lo"; done; out+=']'
    else out+="\\x$hi$lo"; fi
  done
  echo "$out"
}
# Runs a tool with its output going to a file in memory (tmpfs where there is one), then counts the
# file's lines. Never a pipe or a disk: here a pipe moves about 250 MB/s and a disk less, so gigabytes
# of hit lines would time the pipe or the disk, not the tool. Prints "seconds lines".
out_dir=/dev/shm
[ -d "$out_dir" ] && [ -w "$out_dir" ] || out_dir="$work"
timed_lines() {
  local out lines
  out=$(mktemp "$out_dir/hexpeek-peers-out.XXXXXX")
  LC_ALL=C /usr/bin/time -f %e -o "$work/t" "$@" > "$out" 2>/dev/null || true
  lines=$(wc -l < "$out")
  rm -f "$out"  # before the answer: the caller reads it and may start the next run at once
  echo "$(tail -n1 "$work/t") $lines"
}
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

# The floor every key stands on: reading the file once, as a whole process (an empty key reads the
# file and searches nothing), against cat. The file is in the page cache for both.
echo "| data | cat FILE > /dev/null s | hexpeek-find FILE '' s | ratio |"
echo "|---|---|---|---|"
for data in "$random" "$executables"; do
  cats=() loads=()
  for _ in 1 2 3; do
    cats+=("$(/usr/bin/time -f %e cat "$data" 2>&1 >/dev/null | tail -n1)")
    loads+=("$( (/usr/bin/time -f %e "$finder" "$data" '' || true) 2>&1 >/dev/null | tail -n1)")
  done
  c=$(median3 "${cats[@]}") l=$(median3 "${loads[@]}")
  echo "| $(basename "$data" .bin) | $c | $l | $(python3 -c "print(f'{$l / max($c, 0.01):.1f}')") |"
done
echo

echo "| data | key | hexpeek-find s | hits | yara -s s | hits | rg s | hits | grep -P s | hits |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for data in "$random" "$executables"; do
  name=$(basename "$data" .bin)
  list=("${keys[@]}")
  [ "$data" = "$executables" ] && list+=(00)
  for key in "${list[@]}"; do
    rule="$work/rule.yar"
    printf 'rule k { strings: $a = %s condition: $a }\n' "$(yara_string "$key")" > "$rule"
    regex="(?s-u)$(byte_regex "$key")"
    # hexpeek-find: four lines frame one key's hits. yara: one line names the rule, one per match.
    read -r t1 n1 < <(timed_lines "$finder" "$data" "$key"); h1=$((n1 - 4))
    read -r t2 n2 < <(timed_lines yara -s "$rule" "$data"); h2=$((n2 > 0 ? n2 - 1 : 0))
    read -r t3 h3 < <(timed_lines rg -a -o -b -U --no-line-number "$regex" "$data")
    read -r t4 h4 < <(timed_lines grep -obUaP "$(byte_regex "$key")" "$data")
    echo "| $name | $key | $t1 | $h1 | $t2 | $h2 | $t3 | $h3 | $t4 | $h4 |"
  done
done
echo
echo "| data | 8 keys in one run s | 1 key s | ratio |"
echo "|---|---|---|---|"
eight=(4D5A9000 4D5A??00 FF15 488B05C3000000000F1F440000554889 488B????????4885C0 7F454C46 CAFEBABE 0F05C3)
for data in "$random" "$executables"; do
  ones=() alls=()
  for _ in 1 2 3; do
    read -r t _ < <(timed_lines "$finder" "$data" FF15); ones+=("$t")
    read -r t _ < <(timed_lines "$finder" "$data" "${eight[@]}"); alls+=("$t")
  done
  o=$(median3 "${ones[@]}") a=$(median3 "${alls[@]}")
  echo "| $(basename "$data" .bin) | $a | $o | $(python3 -c "print(f'{$a / max($o, 0.001):.2f}')") |"
done
echo
echo "rg and grep report no overlapping matches, and grep cannot match across a newline byte;"
echo "yara stops listing a string's matches past its own limit. Counts that differ from hexpeek-find's show that."

# Output-bound keys: every start a hit, the log written to /dev/null. The hit count is known (one per
# start), so nothing needs counting; the time includes loading the data.
slice="$work/random-256.bin"
[ -s "$slice" ] || head -c $((256 * 1048576)) "$random" > "$slice"
echo
echo "| data | key | key bytes | hexpeek-find s | hit lines | M lines/s |"
echo "|---|---|---|---|---|---|"
for key in '????????' '????????????????????????????????'; do
  n=$((${#key} / 2))
  lines=$((256 * 1048576 - n + 1))
  t=$( (/usr/bin/time -f %e "$finder" "$slice" "$key" > /dev/null || true) 2>&1 | tail -n1)
  echo "| random-256 | $key | $n | $t | $lines | $(python3 -c "print(f'{$lines / $t / 1e6:.1f}')") |"
done
t=$( (/usr/bin/time -f %e "$finder" "$executables" 00 > /dev/null || true) 2>&1 | tail -n1)
lines=$(timed_lines "$finder" "$executables" 00 | cut -d' ' -f2)
lines=$((lines - 4))
echo "| $(basename "$executables" .bin) | 00 | 1 | $t | $lines | $(python3 -c "print(f'{$lines / $t / 1e6:.1f}')") |"
