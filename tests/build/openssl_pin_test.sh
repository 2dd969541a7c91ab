#!/bin/bash
# The OpenSSL build when the archive no longer serves the pinned version:
# pinned to a version that was never served, tools/deps/build-openssl.sh takes
# the newest 3.5.x that Debian 13 serves (with its files), says so in one
# line and succeeds, its cache entry named after the version it built (so
# that, with today's pin the newest, it is the entry of the regular build),
# and no lock, work directory or log is made under the unserved pin's key.
#   bash tests/build/openssl_pin_test.sh OPENSSL_LINK    (the regular build's link, e.g. build/openssl-amd64)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
regular=$(readlink -f "${1:?usage: $0 OPENSSL_LINK}")
work=$(mktemp -d /tmp/lumo-openssl-pin.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /'; failed=1; }

touch "$work/start"
OPENSSL_SRC_VERSION=3.5.0-0~lumo0 OPENSSL_SRC_DSC_SHA256=0000000000000000000000000000000000000000000000000000000000000000 \
  bash "$root/tools/deps/build-openssl.sh" "$work/openssl" amd64 >"$work/out" 2>&1
status=$?
[ $status = 0 ] && pass "a pin that is not served: the build succeeds" ||
  fail "a pin that is not served: the build succeeds (status $status)" "$(tail -n 20 "$work/out")"
said=$(grep -c 'openssl 3.5.0-0~lumo0 is not served by trixie: 3\.5\.[^ ]* instead' "$work/out")
[ "$said" = 1 ] && pass "one line says which version it built instead" || fail "one line says which version it built instead" "$(cat "$work/out")"
built=$(sed -n 's/^version: //p' "$work/openssl/build.stamp" 2>/dev/null)
case $built in
  3.5.*) pass "the entry holds a 3.5.x ($built)" ;;
  *) fail "the entry holds a 3.5.x" "$(cat "$work/openssl/build.stamp" 2>&1)" ;;
esac
entry=$(basename "$(readlink -f "$work/openssl")")
[[ $entry == openssl-${built%-*}-amd64-* ]] && pass "the entry is named after that version ($entry)" ||
  fail "the entry is named after that version" "$entry"
stray=$(find "${LUMO_CACHE:-/var/cache/lumo-diag}" -maxdepth 1 -name '.*openssl-3.5.0-amd64-*' -newer "$work/start")
[ -z "$stray" ] && pass "nothing in the cache under the unserved pin's key" ||
  fail "nothing in the cache under the unserved pin's key" "$stray"
if [ "$(sed -n 's/^version: //p' "$regular/build.stamp")" = "$built" ]; then
  [ "$(readlink -f "$work/openssl")" = "$regular" ] && pass "that version is today's pin: the regular build's entry" ||
    fail "that version is today's pin: the regular build's entry" "$(readlink -f "$work/openssl") vs $regular"
fi
exit $failed
