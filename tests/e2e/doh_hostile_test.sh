#!/bin/bash
# The DoH probes against what the device's environment and a DoH server may
# hold: ALL_PROXY, which the core does not read, changes nothing; SSLKEYLOGFILE
# makes no file appear on the device; a reason phrase with terminal controls
# comes out escaped.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

BY_ADDRESS='  DoH adresle (bootstrap yok)      '
BY_NAME='  DoH adıyla                       '

FX=$OUT/fixtures
IO=/opt/lumo-test/io
mkdir -p "$OUT/io"

sandbox_up

# ------------------------------------------------------------ ALL_PROXY
# No bundle, so the probes take the proxy the core would take: none here.
rm -rf "$FX"; mkdir -p "$FX/online/lumo/etc"
echo 'not a bundle' >"$FX/online/lumo/etc/ca-certificates.crt"
lumo SBX_FIXTURES="$FX" SBX_PASSENV="ALL_PROXY=http://127.0.0.1:9 all_proxy=http://127.0.0.1:9" --
expect_clean_exit "ALL_PROXY"
expect_eq "ALL_PROXY: ignored as the core ignores it" "$(section 3 | grep '^  DoH ')" "${BY_ADDRESS}200 OK
${BY_NAME}200 OK"

# ------------------------------------------------------------ SSLKEYLOGFILE
for bundle in with without; do
  rm -rf "$FX"; mkdir -p "$FX/online/lumo/etc"
  [ $bundle = without ] && echo 'not a bundle' >"$FX/online/lumo/etc/ca-certificates.crt"
  lumo SBX_FIXTURES="$FX" SBX_CHANGES="$OUT/changes" SBX_PASSENV="SSLKEYLOGFILE=/tmp/lumo-tls-keys.log" --
  expect_clean_exit "SSLKEYLOGFILE, $bundle bundle"
  changes "SSLKEYLOGFILE, $bundle bundle"
  check "SSLKEYLOGFILE, $bundle bundle: no key file" \
    test -z "$(grep -h 'lumo-tls-keys' "$OUT/changes.after" 2>/dev/null)"
  expect_eq "SSLKEYLOGFILE, $bundle bundle: the TLS probes ran" \
    "$(section 3 | grep -cE ' 200 OK$|el sıkışma tamam')" 3
done

# ------------------------------------------------------------ a hostile reason phrase
# The resolver's name leads to a server on the device's loopback with the
# sandbox's certificate, whose status line carries terminal controls.
g++ -std=c++23 -O1 -o "$OUT/io/tls_fixture" "$E2E_DIR/tls_fixture.cpp" -lssl -lcrypto || fail "build the TLS fixture"
cp "$SBX_BASE/state-$SBX_ID/pki/server.pem" "$SBX_BASE/state-$SBX_ID/pki/server.key" "$OUT/io/"
printf 'HTTP/1.1 200 OK\033[2J\033]0;x\007\377\r\nContent-Type: application/dns-json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}' \
  >"$OUT/io/response"
cat >"$OUT/io/with_server.sh" <<EOS
#!/bin/sh
rm -f $IO/server.log
$IO/tls_fixture 127.0.0.2 443 answer $IO/server.log $IO/server.pem $IO/server.key $IO/response &
for _ in \$(seq 50); do grep -q listening $IO/server.log 2>/dev/null && break; sleep 0.1; done
exec "\$@"
EOS
chmod +x "$OUT/io/with_server.sh"
rm -rf "$FX"; mkdir -p "$FX/etc"
printf '127.0.0.1\tlocalhost\n127.0.0.2\tone.one.one.one\n' >"$FX/etc/hosts"
saved_runner=$RUNNER
RUNNER="$IO/with_server.sh $RUNNER"
lumo SBX_FIXTURES="$FX" --
RUNNER=$saved_runner
expect_clean_exit "hostile reason phrase"
expect_eq "hostile reason phrase: escaped" "$(section 3 | grep -a "^$BY_NAME")" \
  "${BY_NAME}200 OK\\x1b[2J\\x1b]0;x\\a\\xff"
check "hostile reason phrase: none of its bytes in the report as they were sent" \
  test "$(printf '%s' "$STDOUT" | LC_ALL=C tr -cd '\033\007\377' | wc -c)" = 0
check "hostile reason phrase: the request reached the server" grep -q '^GET /dns-query?' "$OUT/io/server.log"

done_testing
