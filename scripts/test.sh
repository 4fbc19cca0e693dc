#!/usr/bin/env bash
# Sets up and builds Hexpeek, then runs every test: the optimised build (warnings are errors), its
# Debian package installed and used as a normal user, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded parts under
# ThreadSanitizer, and each fuzz target for a bounded time. GUI tests run offscreen and need no
# display. HEXPEEK_QUICK=1 runs the optimised build's tests only, which misses the faults that only
# a sanitizer catches (a read a few bytes past the data passes an optimised build).
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {
  HEXPEEK_PRESET="$1" bash scripts/setup.sh
  ctest --preset "$1" --output-on-failure -j "$(nproc)"
}

run_suite ci
if [ "${HEXPEEK_QUICK:-0}" != 1 ]; then
  # The package of the ci build, installed on this machine and used as a normal user.
  bash scripts/package_test.sh
  run_suite asan
  run_suite tsan
  if [ -f scripts/fuzz.sh ]; then
    bash scripts/fuzz.sh "${HEXPEEK_FUZZ_SECONDS:-60}"
  fi
fi
