#!/usr/bin/env bash
# Builds the Debian packages hexpeek-find and hexpeek as Debian builds them: dpkg-buildpackage over
# debian/ (dh with CMake; the build in build-package/), unsigned, binary only, the files' times set
# to the last commit's (SOURCE_DATE_EPOCH), so that two builds of one commit give the same bytes.
# The packages and their .buildinfo and .changes end in build-package/; prints the packages' paths.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing_packages "${window_packages[@]}" dpkg-dev debhelper file

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y debian/changelog)
fi
export SOURCE_DATE_EPOCH
# dpkg-buildpackage writes next to the source folder: the results are moved into build-package/,
# where nothing of another build can be taken for them.
here="$PWD"
rm -f ../hexpeek_*.deb ../hexpeek-find_*.deb ../hexpeek*-dbgsym_*.deb ../hexpeek_*.buildinfo ../hexpeek_*.changes
dpkg-buildpackage -us -uc -b > build-package.log 2>&1 || { tail -40 build-package.log >&2; exit 1; }
mv build-package.log build-package/
for made in ../hexpeek_*.deb ../hexpeek-find_*.deb ../hexpeek*-dbgsym_*.deb ../hexpeek_*.buildinfo \
  ../hexpeek_*.changes; do
  [ -e "$made" ] && mv "$made" build-package/
done
ls "$here"/build-package/hexpeek_*.deb "$here"/build-package/hexpeek-find_*.deb
