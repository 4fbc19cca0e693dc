#!/usr/bin/env bash
# Builds the Debian package in build-package/: an optimised build without assertions, compiled and
# linked with Debian's hardening flags as dpkg-buildflags gives them (stack protector, _FORTIFY_SOURCE,
# format security, PIE, full RELRO with BIND_NOW), then `cpack -G DEB`. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing_packages cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev dpkg-dev file

# hardening=+all adds BIND_NOW (and PIE, already the compiler's default) to the flags Debian uses by
# default; the package's own optimisation level is Debian's -O2 from CXXFLAGS. Two more, for a program
# whose job is to open untrusted files, as Debian's later releases give them: _FORTIFY_SOURCE at level
# 3, which also checks calls whose buffer sizes are known only at run time, and stack-clash
# protection. (Control-flow protection would be lost at the link: Debian 12's C start files are built
# without it.)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
extra="-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-clash-protection"
cmake --preset package \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) $extra" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build --preset package
(cd build-package && rm -f hexpeek_*.deb && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/hexpeek_*.deb
