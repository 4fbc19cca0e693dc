#!/usr/bin/env bash
# Long keys on 10 MiB of zeros, where every start is a hit: hexpeek-find -c with a key of 64, 1,000
# and 20,000 zero bytes (about 10 million hits each), one of 20,000 that never matches (its last
# byte 01) and keys of as many positions ending in "??", each against a key of 4 zero bytes. Prints a
# markdown table of wall seconds (medians of 7, all in one run) and peak memory.
# Usage: bash bench/longkeys.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/prepare.sh python3

python3 - "$finder" "$work" <<'PY'
import os, statistics, subprocess, sys, time

finder, work = sys.argv[1:3]
zeros = os.path.join(work, "zeros-10m.bin")
if not os.path.exists(zeros) or os.path.getsize(zeros) != 10 << 20:
    with open(zeros, "wb") as f:
        f.write(bytes(10 << 20))

def keyfile(name, key):
    path = os.path.join(work, f"longkey-{name}.txt")
    with open(path, "w") as f:
        f.write(key + "\n")
    return path

def run(path):
    """Median wall seconds of 7 runs after one warm-up, peak RSS in MiB, and the hits."""
    times, peak, out = [], 0.0, b""
    report = os.path.join(work, "longkeys-rss")
    for i in range(8):
        start = time.perf_counter()
        out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, finder, "-c", "-f", path, zeros],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        if i:
            times.append(time.perf_counter() - start)
        peak = max(peak, int(open(report).read().split()[-1]) / 1024)
    return statistics.median(times), peak, int(out.rsplit(b":", 1)[1])

base, base_peak, _ = run(keyfile("4", "00" * 4))
print("| key | hits | s | / 4-byte key | peak MiB |")
print("|---|---|---|---|---|")
print(f"| 4 zero bytes | {10 * 2**20 - 3:,} | {base:.4f} | 1.00 | {base_peak:.0f} |")
for name, key in [("64 zero bytes", "00" * 64), ("1,000 zero bytes", "00" * 1000),
                  ("20,000 zero bytes", "00" * 20000), ("20,000 bytes, the last 01 (no hit)", "00" * 19999 + "01"),
                  ("63 zero bytes and ??", "00" * 63 + "??"), ("999 zero bytes and ??", "00" * 999 + "??"),
                  ("4,999 zero bytes and ??", "00" * 4999 + "??")]:
    t, peak, hits = run(keyfile(str(len(key)), key))
    print(f"| {name} | {hits:,} | {t:.4f} | {t / base:.2f} | {peak:.0f} |")
PY
