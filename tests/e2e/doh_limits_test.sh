#!/bin/bash
# The time limits of the DoH probes without a bundle, from the outside: the
# 10 s limit covers each TLS handshake only, so a name lookup of 10.5 s (a
# slow name server inside the device) still ends in 200 OK within the overall
# 12 s, while a server that never finishes the handshake fails at about 10 s.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

BY_ADDRESS='  DoH adresle (bootstrap yok)      '
BY_NAME='  DoH adıyla                       '

FX=$OUT/fixtures
IO=/opt/lumo-test/io
mkdir -p "$OUT/io"
g++ -std=c++23 -O1 -o "$OUT/io/slow_dns" "$E2E_DIR/slow_dns.cpp" || fail "build the slow name server"
g++ -std=c++23 -O1 -o "$OUT/io/tls_fixture" "$E2E_DIR/tls_fixture.cpp" -lssl -lcrypto || fail "build the TLS fixture"

# with SERVER ARGS... -- : RUNNER prefix that starts SERVER (from io/) with
# ARGS and its log io/server.log, waits until it listens, then runs the tool.
with() {
  local script=$OUT/io/with.sh
  {
    echo '#!/bin/sh'
    echo "rm -f $IO/server.log"
    printf '%q ' "$IO/$1"; shift
    while [ "$1" != -- ]; do printf '%q ' "$1"; shift; done
    echo "$IO/server.log &"
    echo "for _ in \$(seq 50); do grep -q listening $IO/server.log 2>/dev/null && break; sleep 0.1; done"
    echo 'exec "$@"'
  } >"$script"
  chmod +x "$script"
  echo "$IO/with.sh"
}

# No bundle: the DoH probes trust the system store and get their handshake limit.
no_bundle() {
  rm -rf "$FX"; mkdir -p "$FX/online/lumo/etc" "$FX/etc"
  echo 'not a bundle' >"$FX/online/lumo/etc/ca-certificates.crt"
}

sandbox_up

# ------------------------------------------------------------ a name lookup of 10.5 s
no_bundle
printf 'nameserver 127.0.0.53\noptions timeout:15 attempts:1\n' >"$FX/etc/resolv.conf"
saved_runner=$RUNNER
RUNNER="$(with slow_dns 127.0.0.53 1.1.1.1 10500 --) $RUNNER"
lumo SBX_FIXTURES="$FX" --
RUNNER=$saved_runner
expect_clean_exit "slow name server"
expect_eq "slow name server: both probes answered within the overall limit" \
  "$(section 3 | grep '^  DoH ')" "${BY_ADDRESS}200 OK
${BY_NAME}200 OK"
check "slow name server: the lookup went through it" grep -q '^query of ' "$OUT/io/server.log"

# ------------------------------------------------------------ a handshake that never ends
no_bundle
printf '127.0.0.1\tlocalhost\n127.0.0.2\tone.one.one.one\n' >"$FX/etc/hosts"
RUNNER="$(with tls_fixture 127.0.0.2 443 stall --) $RUNNER"
lumo SBX_FIXTURES="$FX" --
RUNNER=$saved_runner
expect_clean_exit "stalled handshake"
line=$(section 3 | grep "^$BY_NAME")
millis=$(sed -nE 's/^.*HATA TLS handshake timed out after ([0-9]+) milliseconds$/\1/p' <<<"$line")
if [ -n "$millis" ] && [ "$millis" -ge 10000 ] && [ "$millis" -lt 11500 ]; then
  pass "stalled handshake: the probe by name fails at its handshake limit ($millis ms)"
else
  fail "stalled handshake: the probe by name fails at its handshake limit" "$line"
fi
expect_eq "stalled handshake: the probe by address is not affected" \
  "$(section 3 | grep "^$BY_ADDRESS")" "${BY_ADDRESS}200 OK"

done_testing
