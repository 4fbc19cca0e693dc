#!/usr/bin/env bash
# What the package's hardening costs: the benches built twice from the same sources, with the
# package's flags (scripts/buildflags.sh) and with the same optimisation and none of the hardening,
# run in turn, ROUNDS times (default 5), each build first in every other round. Prints each figure's median of the
# hardened/plain ratios, measured pair by pair so that a drift of the machine's speed cancels out.
# Usage: bash bench/hardening.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
source scripts/packages.sh
source scripts/buildflags.sh
install_missing_packages "${window_packages[@]}" libbenchmark-dev dpkg-dev bc

configure() {  # FOLDER CXXFLAGS LDFLAGS
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    -DHEXPEEK_BUILD_TESTS=OFF -DHEXPEEK_BUILD_BENCH=ON -DCMAKE_CXX_FLAGS="$2" -DCMAKE_EXE_LINKER_FLAGS="$3" >/dev/null
  cmake --build "$1" >/dev/null
}
configure build-bench-plain "-g -O2" ""
configure build-bench-hardened "$(hardened_cxx_flags)" "$(hardened_link_flags)"

data=/tmp/hexpeek-hardening.bin
[ -s "$data" ] || head -c 1073741824 /dev/urandom > "$data"
results=$(mktemp)
trap 'rm -f "$results" "$results".*' EXIT

# The figures of one build, a line "FIGURE SECONDS" each: BUILD
measure() {
  local start
  # The scans over 1 GiB of the system's executables, each the fastest of three passes.
  "$1/bench/search/bench_search" --benchmark_filter='^fast/(4D5A9000|E8\?\?\?\?\?\?|0\?1\?2\?3\?)\|executables' \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"fast/ { split($1, n, "[/|]"); print "scan-" n[2], $3 / 1000 }'
  "$1/bench/load/bench_load" 1024 | awk '/^loaded/ { print "load-1GiB", $(NF - 1) }'
  "$1/bench/log/bench_logsave" | awk '/^saved/ { print "save-250MB", $(NF - 1) }'
  start=$(date +%s.%N)
  "$1/cli/hexpeek-find" -c "$data" 4D5A9000 E8?????? >/dev/null
  echo "find-1GiB $(echo "$(date +%s.%N) - $start" | bc -l)"
}

for round in $(seq "$rounds"); do
  # Each build goes first in every other round, so that what the first run of a round pays (a cold
  # cache, a processor still speeding up) falls on both alike.
  if ((round % 2)); then
    measure build-bench-plain > "$results.plain"
    measure build-bench-hardened > "$results.hardened"
  else
    measure build-bench-hardened > "$results.hardened"
    measure build-bench-plain > "$results.plain"
  fi
  join <(sort "$results.plain") <(sort "$results.hardened") >> "$results"
  echo "round $round of $rounds done" >&2
done

# The median of a column of numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| figure | plain (median s) | hardened (median s) | hardened / plain (median of $rounds pairs) | range of the pairs |"
echo "|---|---|---|---|---|"
for figure in $(awk '{ print $1 }' "$results" | sort -u); do
  rows=$(awk -v f="$figure" '$1 == f { print $2, $3, $3 / $2 }' "$results")
  plain=$(awk '{ print $1 }' <<< "$rows" | median)
  hardened=$(awk '{ print $2 }' <<< "$rows" | median)
  ratio=$(awk '{ print $3 }' <<< "$rows" | median)
  range=$(awk '{ print $3 }' <<< "$rows" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f–%.3f", lo, hi }')
  printf '| %s | %.4f | %.4f | %.3f | %s |\n' "$figure" "$plain" "$hardened" "$ratio" "$range"
done
