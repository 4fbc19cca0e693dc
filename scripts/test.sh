#!/usr/bin/env bash
# Sets up and builds Hexpeek, then runs every test: the optimised build (warnings are errors), the
# README's run command in a clean clone, the Debian package checked and installed and used as a normal
# user and as root, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# parts under ThreadSanitizer, and each fuzz target for a bounded time. GUI tests run offscreen or
# under a private X server and need no display. HEXPEEK_QUICK=1 runs the optimised build's tests
# only, which misses the faults that only a sanitizer catches (a read a few bytes past the data
# passes an optimised build).
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {
  HEXPEEK_PRESET="$1" bash scripts/setup.sh
  ctest --preset "$1" --output-on-failure -j "$(nproc)"
}

# The layout first: it costs a second, and a file out of it is a fault of the change at hand.
bash scripts/format_check.sh
run_suite ci
if [ "${HEXPEEK_QUICK:-0}" != 1 ]; then
  # `bash scripts/run.sh FILE` as a new user runs it: a clean clone of what is committed.
  bash scripts/run_test.sh
  # The package as Debian and its users meet it.
  bash scripts/package_test.sh
  run_suite asan
  run_suite tsan
  if [ -f scripts/fuzz.sh ]; then
    bash scripts/fuzz.sh "${HEXPEEK_FUZZ_SECONDS:-60}"
  fi
fi
