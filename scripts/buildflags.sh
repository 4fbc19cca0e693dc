# Sourced by the scripts: the compiler and linker flags of the Debian package's build.
#
# Debian's hardening flags as dpkg-buildflags gives them with hardening=+all (stack protector,
# _FORTIFY_SOURCE, format security, PIE, full RELRO with BIND_NOW), at Debian's -O2. Two more, for a
# program whose job is to open untrusted files, as Debian's later releases give them: _FORTIFY_SOURCE
# at level 3, which also checks calls whose buffer sizes are known only at run time, and stack-clash
# protection. (Control-flow protection would be lost at the link: Debian 12's C start files are
# built without it.)
hardened_cxx_flags() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all
  export DEB_BUILD_MAINT_OPTIONS
  echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-clash-protection"
}
hardened_link_flags() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS
}
