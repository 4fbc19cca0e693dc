# What each bench against other tools does first, sourced from the project's folder with the Debian
# packages it needs as arguments: those installed where missing, hexpeek-find built, and $work (the
# cached inputs, $BENCH_DIR or /tmp/hexpeek-peers) and $finder set.
source scripts/packages.sh
install_missing_packages "$@"
HEXPEEK_PRESET=ci bash scripts/setup.sh >/dev/null
work="${BENCH_DIR:-/tmp/hexpeek-peers}"
finder="$PWD/build/cli/hexpeek-find"
mkdir -p "$work"
