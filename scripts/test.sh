#!/usr/bin/env bash
# Sets up and builds Hexpeek, then runs every test. GUI tests run offscreen and need no display.
set -euo pipefail
cd "$(dirname "$0")/.."
export HEXPEEK_PRESET="${HEXPEEK_PRESET:-ci}"
bash scripts/setup.sh
ctest --preset "$HEXPEEK_PRESET" --output-on-failure -j "$(nproc)"
