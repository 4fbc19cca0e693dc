# Sourced by the scripts: the Debian packages the builds need, and the helpers that install them.

# What building and running the window needs, and no more (scripts/run.sh).
window_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev            # Qt 6 Widgets
  qt6-qpa-plugins                   # its platform plugins: the window under X
  fonts-ipafont-gothic              # the fixed-pitch and proportional Japanese faces
  qt6-translations-l10n             # Qt's own texts in Japanese
)

# Installs the Debian packages given that are not installed yet; apt-get runs through sudo when not
# root.
install_missing_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Makes the locale given (such as ja_JP.UTF-8) when the system has not got it yet: the tests run
# hexpeek-find under a Japanese locale, and its messages and the C library's reasons follow it.
ensure_locale() {
  local name="$1" sudo=""
  locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}" && return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Making the locale $name"
  $sudo localedef -i "${name%%.*}" -f "${name#*.}" "$name"
}
