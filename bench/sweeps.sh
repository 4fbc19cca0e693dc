#!/usr/bin/env bash
# Sweeps of folders, hexpeek-find -c against rg --count-matches and yara -r with the same key, over
# /usr/lib/x86_64-linux-gnu and /usr/bin in the page cache; then a folder of many small files (made
# here once, 1,000,000 by default), files per second. Prints markdown tables (median of 5 runs, all
# in one run, after one warm-up each).
# Usage: bash bench/sweeps.sh [SMALL_FILES]   (the small files are kept in $BENCH_DIR/many-N)
set -euo pipefail
cd "$(dirname "$0")/.."

small="${1:-1000000}"
source bench/prepare.sh yara ripgrep python3

python3 - "$finder" "$work" "$small" <<'PY'
import os, random, statistics, subprocess, sys, time

finder, work, small = sys.argv[1], sys.argv[2], int(sys.argv[3])

def timed(argv):
    """Median wall seconds of 5 runs after one warm-up, and the last run's standard output."""
    times, out = [], b""
    for i in range(6):
        start = time.perf_counter()
        out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        if i:
            times.append(time.perf_counter() - start)
    return statistics.median(times), out

def total(out):
    """The sum of the counts of FILE:...:COUNT lines, as hexpeek-find -c and rg --count-matches write them."""
    return sum(int(line.rsplit(b":", 1)[1]) for line in out.splitlines() if line)

def yara_total(out):
    # -s lists every match of a string as "0xOFFSET:$k: ..." under the file's line.
    return sum(1 for line in out.splitlines() if line.startswith(b"0x"))

keys = {"4D5A9000": ("(?s-u)\\x4D\\x5A\\x90\\x00", "{ 4D 5A 90 00 }"),
        "E8??????": ("(?s-u)\\xE8...", "{ E8 ?? ?? ?? }")}
# Hits: hexpeek-find's with -L as well, since yara -r follows links (and counts a library's files
# once per name), and rg counts no overlapping matches.
print("| folder | key | hexpeek-find s | rg s | yara -r s | /rg | /yara | hits | hits -L | rg | yara |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/bin"):
    for key, (regex, hexstring) in keys.items():
        rule = os.path.join(work, "sweep.yar")
        with open(rule, "w") as f:
            f.write("rule k { strings: $k = " + hexstring + " condition: $k }\n")
        h, hout = timed([finder, "-c", "-e", key, folder])
        r, rout = timed(["rg", "-a", "--count-matches", "--no-messages", regex, folder])
        y, yout = timed(["yara", "-r", "-s", rule, folder])
        linked = subprocess.run([finder, "-L", "-c", "-e", key, folder], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL).stdout
        print(f"| {folder} | {key} | {h:.3f} | {r:.3f} | {y:.3f} | {h / r:.2f} | {h / y:.3f} | "
              f"{total(hout)} | {total(linked)} | {total(rout)} | {yara_total(yout)} |")
print()

# Many small files: 0 to 8 KiB of pseudo-random bytes each (fixed seed), 1,000 to a folder, one in
# 50 holding the key once.
many = os.path.join(work, f"many-{small}")
if not os.path.isdir(os.path.join(many, "done")):
    rng = random.Random(20261222)
    for i in range(small):
        folder = os.path.join(many, f"{i // 1000:04d}")
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        body = bytearray(rng.randbytes(rng.randrange(8192)))
        if i % 50 == 0 and len(body) >= 4:
            at = rng.randrange(len(body) - 3)
            body[at:at + 4] = b"\x4D\x5A\x90\x00"
        with open(os.path.join(folder, f"{i:07d}.bin"), "wb") as f:
            f.write(body)
    os.makedirs(os.path.join(many, "done"))
h, hout = timed([finder, "-c", "-e", "4D5A9000", many])
r, rout = timed(["rg", "-a", "--count-matches", "--no-messages", "(?s-u)\\x4D\\x5A\\x90\\x00", many])
print("| small files | hexpeek-find s | files/s | rg s | files/s | hexpeek/rg | hits | rg |")
print("|---|---|---|---|---|---|---|---|")
print(f"| {small} | {h:.3f} | {small / h:,.0f} | {r:.3f} | {small / r:,.0f} | {h / r:.2f} | "
      f"{total(hout)} | {total(rout)} |")
PY
