#!/usr/bin/env bash
# Installs what the window needs, builds the window alone in build-run/ and starts it; an optional
# argument names a file to load at start.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "hexpeek: no display found; run it from a desktop session or under xvfb-run." >&2
  exit 1
fi
source scripts/packages.sh
install_missing_packages "${window_packages[@]}"
cmake --preset run >/dev/null
cmake --build --preset run
exec build-run/app/hexpeek "$@"
