# Sourced by the scripts: the compiler and linker flags of the Debian packages' build, as
# dpkg-buildflags gives them under the settings debian/rules exports (Debian's hardening flags, all
# of them, at Debian's -O2, with _FORTIFY_SOURCE at level 3 and stack-clash protection), so that a
# build outside the packages (bench/hardening.sh) is compiled as they are.
debian_flag_settings() {
  sed -n 's/^export \(DEB_[A-Z_]*\) = \(.*\)$/\1=\2/p' debian/rules
}
hardened_cxx_flags() {
  (
    while IFS= read -r setting; do export "${setting?}"; done < <(debian_flag_settings)
    echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  )
}
hardened_link_flags() {
  (
    while IFS= read -r setting; do export "${setting?}"; done < <(debian_flag_settings)
    dpkg-buildflags --get LDFLAGS
  )
}
