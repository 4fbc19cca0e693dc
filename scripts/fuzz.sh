#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time on a copy of its seeds.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60 per target). Exits non-zero when any target fails.
# Seeds named crash-* are inputs that once failed: each is run once on its own, and the run fails while
# one still does, so a known fault is never hidden behind a passing fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

packages=(cmake ninja-build clang libclang-rt-14-dev)
source scripts/packages.sh
install_missing_packages "${packages[@]}"

targets=(fuzz_search fuzz_inifile fuzz_names fuzz_keys)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DHEXPEEK_FUZZ=ON -DHEXPEEK_BUILD_GUI=OFF -DHEXPEEK_BUILD_TESTS=OFF -DHEXPEEK_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
summary=()
for t in "${targets[@]}"; do
  seeds="fuzz/corpus/$t"
  corpus="$work/$t/corpus"
  mkdir -p "$corpus" "$work/$t/artifacts"
  known=()
  for f in "$seeds"/*; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in
      crash-*) known+=("$f") ;;
      *) cp "$f" "$corpus/" ;;
    esac
  done

  for f in ${known[@]+"${known[@]}"}; do
    if "build-fuzz/fuzz/$t" -timeout=10 "$f" >"$work/$t/known.log" 2>&1; then
      echo "$t: $(basename "$f") no longer fails"
    else
      echo "$t: $(basename "$f") still fails: $(grep -m1 -E '^fuzz_|ERROR: |runtime error' "$work/$t/known.log" || true)"
      failed=1
    fi
  done

  # One forked worker that goes on after a failing input, so that a known fault does not end the
  # run before the time is up; every failing input is kept and fails the script.
  echo "== $t: fuzzing for $seconds s"
  status=0
  "build-fuzz/fuzz/$t" "$corpus" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -timeout=10 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
    >"$work/$t/run.log" 2>&1 || status=$?
  last="$(grep -E '^#[0-9]+: ' "$work/$t/run.log" | tail -1)"
  runs="$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")"
  files="$(find "$corpus" -type f | wc -l)"
  bytes="$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')"
  found="$(find "$work/$t/artifacts" -type f | wc -l)"
  line="$t: ${runs:-?} executions, corpus $files files ($bytes bytes)"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    line="$line, FAILED: $found failing inputs (exit $status)"
    # The forked worker's own output is not kept, so each failing input is run once more for its message.
    mkdir -p build-fuzz/artifacts
    for a in "$work/$t/artifacts"/*; do
      [ -f "$a" ] || continue
      cp "$a" "build-fuzz/artifacts/$t-$(basename "$a")"
      "build-fuzz/fuzz/$t" -timeout=10 "$a" 2>&1 | grep -m1 -E '^fuzz_|ERROR: |runtime error' || true
    done | sort | uniq -c
    [ "$found" -eq 0 ] || echo "failing inputs kept in build-fuzz/artifacts/$t-*"
  fi
  summary+=("$line")
done

printf '%s\n' "${summary[@]}"
exit "$failed"
