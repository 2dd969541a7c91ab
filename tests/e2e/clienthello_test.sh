#!/bin/bash
# What the report's TLS clients offer: the device's traffic to the resolver's
# DoH and DoT ports is turned to a listener on its own loopback that reads
# each ClientHello and closes (hello_capture.cpp). Every hello, DoH and DoT
# alike, offers what the core (a Go program) can verify and nothing it
# cannot: TLS 1.3 and 1.2 only, the suites below, the groups X25519, P-256,
# P-521 and P-384 (no X448), the signature algorithms below (no Ed448), a
# single key share, X25519's, and secure renegotiation signalled by its
# extension, as Go does.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

VERSIONS=0304,0303
SUITES=1302,1303,1301,c02c,c030,cca9,cca8,c02b,c02f,c024,c028,c023,c027,c00a,c014,c009,c013,009d,009c,003d,003c,0035,002f
OFFERED_GROUPS=001d,0017,0019,0018
SIGALGS=0403,0503,0603,0807,0809,080a,080b,0804,0805,0806,0401,0501,0601,0303,0301
KEYSHARES=001d:32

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
    check "$what: secure renegotiation signalled (renegotiation_info)" grep -qE 'extensions=([0-9a-f,]*,)?ff01(,|$)' <<<"$hello"
  done < <(hellos $port)
done
# No server name for an address (DoH's first probe), the resolver's otherwise.
expect_eq "server names" "$( (hellos 8443; hellos 8853) | field sni | tr '\n' ' ')" \
  " one.one.one.one one.one.one.one one.one.one.one "

done_testing
