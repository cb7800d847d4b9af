#!/bin/sh
# Checks a built .deb as Debian would: lintian finds no error or warning, and
# the package declares its dependency on the C library (dpkg-shlibdeps ran).
# Used by .ci/run on the host and by .ci/fresh_machine.sh in the fresh root.
#
#   .ci/check_deb.sh DEB
set -eu
deb=$1
lintian --fail-on error,warning --tag-display-limit 0 "$deb"
dpkg-deb --field "$deb" Depends | grep -q libc6 || { echo "check_deb: $deb declares no dependency on libc6" >&2; exit 1; }
