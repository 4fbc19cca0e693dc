#!/usr/bin/env bash
# Many keys from -f on 1 GiB of the system's executables: hexpeek-find with 1, 10, 100, 1,000 and
# 5,000 keys against one key, against the same keys counted with hyperscan (bench_hscount, built
# where libhyperscan-dev is installed: hs_compile_multi, HS_FLAG_DOTALL, no start of match, as many
# threads), and against rg -f and yara. Prints markdown tables of wall seconds (medians of 7, 3 for
# rg and yara, all in one run, each pair side by side) and peak memory; every count is checked equal.
# Usage: bash bench/keysets.sh [SIZE_MIB]   (default 1024; inputs cached in $BENCH_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib="${1:-1024}"
source bench/prepare.sh yara ripgrep python3 libhyperscan-dev pkg-config

executables="$work/executables-$size_mib.bin"
if [ ! -s "$executables" ]; then
  : > "$executables"
  while [ "$(stat -c %s "$executables")" -lt $((size_mib * 1048576)) ]; do
    find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -print0 |
      sort -z | xargs -0 cat >> "$executables" 2>/dev/null || true
  done
  truncate -s $((size_mib * 1048576)) "$executables"
fi

hscount="$PWD/build/bench/search/bench_hscount"
python3 - "$finder" "$executables" "$work" "$hscount" <<'PY'
import os, random, statistics, subprocess, sys, time

finder, data_path, work, hscount = sys.argv[1:5]
threads = str(len(os.sched_getaffinity(0)))
rng = random.Random(20261221)  # fixed: the same keys on every machine
data = open(data_path, "rb").read()

def rare(n, wild):
    """Random 8-byte keys (they hardly ever match), one in five with a "??" inside when wild."""
    keys = []
    for _ in range(n):
        h = bytes(rng.randrange(256) for _ in range(8)).hex().upper()
        if wild and rng.random() < 0.2:
            i = rng.randrange(1, 7) * 2
            h = h[:i] + "??" + h[i + 2:]
        keys.append(h)
    return keys

def rare_half(n):
    """Random 8-byte keys, one in five with one "?" half-byte inside."""
    keys = []
    for _ in range(n):
        h = bytes(rng.randrange(256) for _ in range(8)).hex().upper()
        if rng.random() < 0.2:
            i = rng.randrange(2, 14)
            h = h[:i] + "?" + h[i + 1:]
        keys.append(h)
    return keys

def dense(n):
    """8-byte pieces of the data itself, at random places (each matches, many often)."""
    keys = []
    while len(keys) < n:
        at = rng.randrange(len(data) - 8)
        piece = data[at:at + 8]
        if piece.count(0) <= 2:
            keys.append(piece.hex().upper())
    return keys

def run(argv, runs=3):
    """Wall seconds (median of `runs`) and the largest peak RSS in MiB, the latter as time(1) sees it
    (the child's own rusage here would count the copy of this process it starts as)."""
    times, peaks = [], []
    report = os.path.join(work, "keysets-rss")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        peaks.append(int(open(report).read().split()[-1]) / 1024)
    return statistics.median(times), max(peaks)

def keyfile(name, keys):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("\n".join(keys) + "\n")
    return path

# Every key file first: the data read for the dense keys is let go before any run, so that no child
# starts as a copy of a process holding a gigabyte.
sets = {"rare, 1 in 5 with ??": lambda n: rare(n, True), "rare, 1 in 5 with a ? half-byte": rare_half,
        "rare literal": lambda n: rare(n, False), "dense (pieces of the data)": dense}
counts = (1, 10, 100, 1000, 5000)
files = {(label, n): keyfile(f"keyset-{i}-{n}.txt", make(n)) for i, (label, make) in enumerate(sets.items())
         for n in counts}
literal = {n: rare(n, False) for n in (100, 1000)}
del data

def same_counts(keyfile):
    ours = subprocess.run([finder, "-c", "-f", keyfile, data_path], stdout=subprocess.PIPE).stdout
    theirs = subprocess.run([hscount, keyfile, data_path, threads], stdout=subprocess.PIPE).stdout
    return ours == theirs

peer = os.access(hscount, os.X_OK)
print("| keys | count | hexpeek-find -c -f s | / one key | peak MiB | hyperscan s | / hyperscan |")
print("|---|---|---|---|---|---|---|")
for label in sets:
    one = None
    for n in counts:
        # Runs of a few hundredths of a second: medians of 7, so that one slow start moves nothing.
        t, peak = run([finder, "-c", "-f", files[(label, n)], data_path], 7)
        one = one or t
        if peer:
            if not same_counts(files[(label, n)]):
                sys.exit(f"the counts differ from hyperscan's for {label}, {n} keys")
            h, _ = run([hscount, files[(label, n)], data_path, threads], 7)
            print(f"| {label} | {n} | {t:.3f} | {t / one:.2f} | {peak:.0f} | {h:.3f} | {t / h:.2f} |")
        else:
            print(f"| {label} | {n} | {t:.3f} | {t / one:.2f} | {peak:.0f} | (no libhyperscan-dev) | |")
print()

# The same literal keys for the peers: rg as byte regexes, yara as hex strings in one rule.
print("| literal keys | hexpeek-find s | rg -f s | yara s | hexpeek/rg | hexpeek/yara |")
print("|---|---|---|---|---|---|")
for n, keys in literal.items():
    path = keyfile(f"keyset-lit-{n}.txt", keys)
    regexes = keyfile(f"keyset-rg-{n}.txt", ["(?s-u)" + "".join("\\x" + k[i:i + 2] for i in range(0, 16, 2))
                                             for k in keys])
    rule = keyfile(f"keyset-{n}.yar", ["rule k { strings:"] +
                   [f"  $s{i} = {{ {' '.join(k[j:j + 2] for j in range(0, 16, 2))} }}" for i, k in enumerate(keys)] +
                   ["  condition: any of them }"])
    h, _ = run([finder, "-c", "-f", path, data_path], 7)
    r, _ = run(["rg", "-a", "-U", "--count-matches", "-f", regexes, data_path])
    y, _ = run(["yara", rule, data_path])
    print(f"| {n} | {h:.3f} | {r:.3f} | {y:.3f} | {h / r:.3f} | {h / y:.3f} |")
PY
