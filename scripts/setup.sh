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
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

preset="${HEXPEEK_PRESET:-dev}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
