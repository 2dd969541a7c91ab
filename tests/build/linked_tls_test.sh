#!/bin/bash
# Every executable we test or ship links no shared TLS, HTTP or HTTP/2
# library, so that the unit tests, sanitizers and fuzzers run the libraries
# of the release, and each one that asks OpenSSL its version (the report's
# files and the unit tests) carries 3.5's text. A fuzz target reaches only
# the parts of OpenSSL it parses with: give it after --static-only.
#   bash tests/build/linked_tls_test.sh EXECUTABLE... [--static-only EXECUTABLE...]
set -uo pipefail
failed=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /'; failed=1; }

[ $# -gt 0 ] || { echo "usage: $0 EXECUTABLE... [--static-only EXECUTABLE...]" >&2; exit 2; }
version=1
for file; do
  [ "$file" = --static-only ] && { version=0; continue; }
  if [ ! -f "$file" ]; then fail "$file: exists"; continue; fi
  if [ $version = 1 ]; then
    grep -aq 'OpenSSL 3\.5\.' "$file" && pass "$file: carries OpenSSL 3.5" ||
      fail "$file: carries OpenSSL 3.5" "$(grep -ao 'OpenSSL [0-9][0-9.]*[a-z]*' "$file" | sort -u)"
  fi
  # ldd says "not a dynamic executable" (status 1) for a static file.
  shared=$(ldd "$file" 2>&1 | grep -E 'lib(ssl|crypto|curl|nghttp2)[.-]')
  [ -z "$shared" ] && pass "$file: no shared libssl, libcrypto, libcurl or libnghttp2" ||
    fail "$file: no shared libssl, libcrypto, libcurl or libnghttp2" "$shared"
done
exit $failed
