#!/usr/bin/env bash
# Sets up and builds Hexpeek, then starts it; an optional argument names a file to load at start.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "hexpeek: no display found; run it from a desktop session or under xvfb-run." >&2
  exit 1
fi
bash scripts/setup.sh
exec build/hexpeek "$@"
