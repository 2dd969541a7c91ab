#!/bin/bash
# What the report's TLS clients offer: the device's traffic to the resolver's
# DoH and DoT ports is turned to a listener on its own loopback that reads
# each ClientHello and closes (hello_capture.cpp). Every hello, DoH and DoT
# alike, is the one the core's Go client sends; with no Go-built core on this
# device that is the newest (Go 1.24's): TLS 1.3 and 1.2 only, Go's suites
# in Go's order (ChaCha20-Poly1305 first on an ARMv7 without AES
# instructions), X25519MLKEM768 with its key share and X25519's, Go's
# signature algorithms and its extensions in its order, no ALPN (the core's
# transport with a bundle offers none) and secure renegotiation signalled by
# its extension.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

VERSIONS=0304,0303
if [ "$ARCH" = armhf ]; then
  SUITES=cca9,cca8,c02b,c02f,c02c,c030,c009,c013,c00a,c014,1303,1301,1302
else
  SUITES=c02b,c02f,c02c,c030,cca9,cca8,c009,c013,c00a,c014,1301,1302,1303
fi
OFFERED_GROUPS=11ec,001d,0017,0018,0019
SIGALGS=0804,0403,0807,0805,0806,0401,0501,0601,0503,0603,0201,0203
KEYSHARES=11ec:1216,001d:32
# After the server name, when there is one (on the wire: record headers included).
EXTENSIONS=000b,ff01,0017,0012,0005,000a,000d,002b,0033
BYTES_WITH_NAME=1477 BYTES_WITHOUT_NAME=1453

cat >"$OUT/divert.sh" <<'EOS'
for port in 443 853; do
  iptables -t nat -A OUTPUT -p tcp -d 1.1.1.1 --dport $port -j DNAT --to-destination 127.0.0.1:8$port
done
EOS
sandbox_up SBX_192=refused SBX_IPT_SCRIPT="$OUT/divert.sh"

mkdir -p "$OUT/io"
g++ -std=c++23 -O1 -o "$OUT/io/hello_capture" "$E2E_DIR/hello_capture.cpp" || fail "build hello_capture"
cat >"$OUT/io/with_capture.sh" <<'EOS'
#!/bin/sh
# Runs the command with the hello listeners on 127.0.0.1:8443 and :8853.
io=/opt/lumo-test/io
rm -f "$io"/hello-*.log
for port in 8443 8853; do /opt/lumo-test/io/hello_capture 127.0.0.1 $port "$io/hello-$port.log" & done
for _ in 1 2 3 4 5 6 7 8 9 10; do
  grep -q listening "$io/hello-8443.log" 2>/dev/null && grep -q listening "$io/hello-8853.log" 2>/dev/null && break
  sleep 0.1
done
"$@"
EOS
chmod +x "$OUT/io/with_capture.sh"
saved_runner=$RUNNER
RUNNER="/opt/lumo-test/io/with_capture.sh $RUNNER"
lumo --
RUNNER=$saved_runner
expect_clean_exit "hellos captured"

# hellos PORT: the hello lines the listener on PORT wrote.
hellos() { grep '^hello' "$OUT/io/hello-$1.log" 2>/dev/null; }
printf '%s\n' "--- what the clients offered ---" "$(hellos 8443)" "$(hellos 8853)" "---"
check "DoH: a hello from each probe (by address, by name)" test "$(hellos 8443 | wc -l)" = 2
check "DoT: a hello from each attempt (verified, unverified)" test "$(hellos 8853 | wc -l)" = 2
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
for port in 8443 8853; do
  what=$([ $port = 8443 ] && echo DoH || echo DoT)
  while read -r hello; do
    expect_eq "$what: versions" "$(field versions <<<"$hello")" "$VERSIONS"
    expect_eq "$what: cipher suites" "$(field suites <<<"$hello")" "$SUITES"
    expect_eq "$what: groups" "$(field groups <<<"$hello")" "$OFFERED_GROUPS"
    expect_eq "$what: signature algorithms" "$(field sigalgs <<<"$hello")" "$SIGALGS"
    expect_eq "$what: key shares" "$(field keyshares <<<"$hello")" "$KEYSHARES"
    expect_eq "$what: no ALPN" "$(field alpn <<<"$hello")" ""
    if [ -n "$(field sni <<<"$hello")" ]; then
      expect_eq "$what: extensions" "$(field extensions <<<"$hello")" "0000,$EXTENSIONS"
      expect_eq "$what: size" "$(field bytes <<<"$hello")" "$BYTES_WITH_NAME"
    else
      expect_eq "$what: extensions" "$(field extensions <<<"$hello")" "$EXTENSIONS"
      expect_eq "$what: size" "$(field bytes <<<"$hello")" "$BYTES_WITHOUT_NAME"
    fi
  done < <(hellos $port)
done
# No server name for an address (DoH's first probe), the resolver's otherwise.
expect_eq "server names" "$( (hellos 8443; hellos 8853) | field sni | tr '\n' ' ')" \
  " one.one.one.one one.one.one.one one.one.one.one "

done_testing
