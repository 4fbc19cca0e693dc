#!/usr/bin/env bash
# The options that stop early or show more, on 256 MiB of the system's executables in the page cache:
# -q and -m 1 with a hit at the first byte against -c over the whole file, and -C 16 against the
# plain log form for a dense key (00) and a common one (E8), the output into a pipe read and dropped.
# Prints a markdown table of wall seconds (medians of 7 after a warm-up, the pairs run in turn) and
# the output's size.
# Usage: bash bench/grammar.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/prepare.sh python3

data="$work/executables-256.bin"
if [ ! -s "$data" ]; then
  find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -print0 |
    sort -z | xargs -0 cat 2>/dev/null | head -c $((256 << 20)) > "$data" || true
fi
first=$(head -c 4 "$data" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)

python3 - "$finder" "$data" "$first" <<'PY'
import statistics, subprocess, sys, time

finder, data, first = sys.argv[1:4]

def run(args):
    """Wall seconds of one run and the bytes it wrote."""
    start = time.perf_counter()
    done = subprocess.run([finder] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, len(done.stdout)

def pair(a, b):
    """Medians of 7 of a and b, run in turn after a warm-up of each, and their output sizes."""
    ta, tb = [], []
    run(a), run(b)
    for _ in range(7):
        t, size_a = run(a)
        ta.append(t)
        t, size_b = run(b)
        tb.append(t)
    return statistics.median(ta), statistics.median(tb), size_a, size_b

print("| what | s | against | s | ratio | output bytes |")
print("|---|---|---|---|---|---|")
for name, a, b, against in [
        (f"-q {first} (a hit at byte 0)", ["-q", "-e", first, data], ["-c", "-e", first, data], "-c over the file"),
        (f"-m 1 {first}", ["-m", "1", "-e", first, data], ["-c", "-e", first, data], "-c over the file"),
        ("-C 16 00", ["-C", "16", data, "00"], [data, "00"], "the log form"),
        ("-C 16 E8", ["-C", "16", data, "E8"], [data, "E8"], "the log form"),
        ("-A 4 E8", ["-A", "4", data, "E8"], [data, "E8"], "the log form")]:
    sa, sb, oa, ob = pair(a, b)
    print(f"| `{name}` | {sa:.3f} | {against} | {sb:.3f} | {sa / sb:.2f} | {oa:,} / {ob:,} |")
PY
