#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for Hexpeek, then configures and builds it in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev            # Qt 6 Widgets
  fonts-ipafont-gothic              # the fixed-pitch and proportional Japanese faces
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox x11-utils xdotool    # window-manager tests under a virtual X server
  wmctrl xclip                      # the package test drives the installed window
  qt6-translations-l10n             # Qt's own texts in Japanese
  desktop-file-utils dpkg-dev file  # the desktop entry's check; the package's dependencies
  locales                           # hexpeek-find's tests under a Japanese locale
)
source scripts/packages.sh
install_missing_packages "${packages[@]}"
ensure_locale ja_JP.UTF-8

preset="${HEXPEEK_PRESET:-dev}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
