#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for Hexpeek's builds and tests, then configures and
# builds the preset HEXPEEK_PRESET (dev by default).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
packages=(
  "${window_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox x11-utils xdotool    # window-manager tests under a virtual X server
  wmctrl xclip                      # the package and run tests drive a real window
  desktop-file-utils dpkg-dev file  # the desktop entry's check; the package's dependencies
  locales                           # hexpeek-find's tests under a Japanese locale
  parallel                          # a sweep split over runs, as over machines, in hexpeek-find's tests
  python3 python3-jsonschema        # a real JSON parser and its schema check for --json in the tests
)
install_missing_packages "${packages[@]}"
ensure_locale ja_JP.UTF-8

preset="${HEXPEEK_PRESET:-dev}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
