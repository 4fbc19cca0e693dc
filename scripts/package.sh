#!/usr/bin/env bash
# Builds the Debian package in build-package/: an optimised build without assertions, compiled and
# linked with the hardening flags of scripts/buildflags.sh, then `cpack -G DEB`. Prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
source scripts/buildflags.sh
install_missing_packages "${window_packages[@]}" dpkg-dev file

cmake --preset package -DCMAKE_CXX_FLAGS="$(hardened_cxx_flags)" -DCMAKE_EXE_LINKER_FLAGS="$(hardened_link_flags)" \
  >/dev/null
cmake --build --preset package
(cd build-package && rm -f hexpeek_*.deb && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/hexpeek_*.deb
