#!/usr/bin/env bash
# Whole-process comparison of hexpeek-find with yara, rg and grep on 1 GiB of pseudo-random bytes and
# 1 GiB of the system's own executables. Prints a markdown table of seconds and hit counts.
# Usage: bash bench/peers.sh [SIZE_MIB]   (default 1024; the inputs are cached in $BENCH_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib="${1:-1024}"
work="${BENCH_DIR:-/tmp/hexpeek-peers}"
peers=(yara ripgrep grep python3 time)
source scripts/packages.sh
install_missing_packages "${peers[@]}"
HEXPEEK_PRESET=dev bash scripts/setup.sh >/dev/null
finder="$PWD/build/cli/hexpeek-find"

mkdir -p "$work"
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
keys=(4D5A9000 4D5A??00 E8?????? FF15 488B05C3000000000F1F440000554889 0?1?2?3? ?A??)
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
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n1; }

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
    t1=$(/usr/bin/time -f %e -o "$work/t" "$finder" "$data" "$key" > "$work/out" || true; cat "$work/t" | tail -n1)
    h1=$(grep -c '^  ' "$work/out" || true)
    t2=$(/usr/bin/time -f %e -o "$work/t" yara -s "$rule" "$data" > "$work/out" 2>/dev/null || true; tail -n1 "$work/t")
    h2=$(grep -c '^0x' "$work/out" || true)
    t3=$(/usr/bin/time -f %e -o "$work/t" rg -a -o -b -U --no-line-number "$regex" "$data" > "$work/out" || true; tail -n1 "$work/t")
    h3=$(wc -l < "$work/out")
    t4=$(LC_ALL=C /usr/bin/time -f %e -o "$work/t" grep -obUaP "$(byte_regex "$key")" "$data" > "$work/out" || true; tail -n1 "$work/t")
    h4=$(wc -l < "$work/out")
    echo "| $name | $key | $t1 | $h1 | $t2 | $h2 | $t3 | $h3 | $t4 | $h4 |"
  done
done
echo
echo "rg and grep report no overlapping matches, and grep cannot match across a newline byte;"
echo "yara stops listing a string's matches past its own limit. Counts that differ from hexpeek-find's show that."
