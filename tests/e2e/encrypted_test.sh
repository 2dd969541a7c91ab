#!/bin/bash
# Section 3 (encrypted resolver) against the sandbox's DoH (dnsdist) and DoT
# (unbound) servers: bundle choice, trust, blocked and unresolvable
# resolvers, DoH statuses, the proxy of the default transport, a certificate
# that the device's clock puts outside its validity period, a bundle whose
# root expired, names the core would not accept, and a DoT server that
# demands a client certificate.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

FX=$OUT/fixtures
mkdir -p "$FX"

# ------------------------------------------------------------ default sandbox
sandbox_up

lumo -- 
expect_section3 "good bundle" "$LOADED" "${BY_ADDRESS}200 OK" "${BY_NAME}200 OK" "~$DOT_OK_RE"
printf '%s\n' "--- section 3 as printed ---" "$(section 3)" "---"

# SSL_CERT_FILE names a file without certificates: the next candidate's bundle.
rm -rf "$FX"/*; mkdir -p "$FX/opt"; echo 'no certificates here' >"$FX/opt/empty.pem"
lumo SBX_FIXTURES="$FX" SBX_PASSENV="SSL_CERT_FILE=/opt/empty.pem" -- 
expect_section3 "SSL_CERT_FILE without certificates, bundle from the next candidate" \
  "$LOADED" "${BY_ADDRESS}200 OK" "${BY_NAME}200 OK" "~$DOT_OK_RE"

# A bundle from another CA: every verified probe fails, the connection itself works.
rm -rf "$FX"/*; mkdir -p "$FX/online/lumo/etc"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$OUT/other.key" \
  -out "$FX/online/lumo/etc/ca-certificates.crt" -days 30 -subj "/CN=Other Test CA" >/dev/null 2>&1
lumo SBX_FIXTURES="$FX" -- 
expect_section3 "bundle from another CA" "$LOADED" "${BY_ADDRESS}HATA *" "${BY_NAME}HATA *" "${DOT}HATA *" \
  "${UNVERIFIED}el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar"
printf '%s\n' "--- section 3 as printed ---" "$(section 3)" "---"

# The resolver's host name does not resolve: only the DoH probe by name fails.
rm -rf "$FX"/*; mkdir -p "$FX/etc"; printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$FX/etc/resolv.conf"
lumo SBX_FIXTURES="$FX" -- 
expect_section3 "resolver host name unresolvable" "$LOADED" "${BY_ADDRESS}200 OK" "${BY_NAME}HATA *" "~$DOT_OK_RE"

# No bundle: the system trust store (the sandbox CA in /etc/ssl/certs) and the
# proxy from HTTPS_PROXY, here a CONNECT proxy on the device's loopback.
rm -rf "$FX"/*; mkdir -p "$FX/online/lumo/etc"; echo 'not a bundle' >"$FX/online/lumo/etc/ca-certificates.crt"
g++ -std=c++23 -O1 -o "$OUT/io/connect_proxy" "$E2E_DIR/connect_proxy.cpp" || fail "build the CONNECT proxy"
cat >"$OUT/io/with_proxy.sh" <<'EOS'
#!/bin/sh
# Runs the command with the CONNECT proxy listening on 127.0.0.1:3128.
rm -f /opt/lumo-test/io/proxy.log
/opt/lumo-test/io/connect_proxy 3128 /opt/lumo-test/io/proxy.log &
for _ in 1 2 3 4 5 6 7 8 9 10; do grep -q listening /opt/lumo-test/io/proxy.log 2>/dev/null && break; sleep 0.1; done
"$@"
EOS
chmod +x "$OUT/io/with_proxy.sh"
saved_runner=$RUNNER
RUNNER="/opt/lumo-test/io/with_proxy.sh $RUNNER"
lumo SBX_FIXTURES="$FX" SBX_PASSENV="HTTPS_PROXY=http://127.0.0.1:3128" -- 
RUNNER=$saved_runner
expect_section3 "no bundle: system trust store, proxy from the environment" \
  "$MISSING" "${BY_ADDRESS}200 OK" "${BY_NAME}200 OK" "~$DOT_OK_RE"
expect_eq "no bundle: both DoH requests went through the proxy" \
  "$(grep -v listening "$OUT/io/proxy.log" 2>/dev/null)" "CONNECT 1.1.1.1:443 HTTP/1.1
CONNECT one.one.one.one:443 HTTP/1.1"

# No bundle and a system trust store that fails to load: every verified probe
# fails with the store's failure.
rm -rf "$FX"/*; mkdir -p "$FX/online/lumo/etc" "$FX/opt/not-a-file" "$FX/opt/no-certs"
echo 'not a bundle' >"$FX/online/lumo/etc/ca-certificates.crt"
lumo SBX_FIXTURES="$FX" SBX_PASSENV="SSL_CERT_FILE=/opt/not-a-file SSL_CERT_DIR=/opt/no-certs" -- 
expect_section3 "failing trust store" "$MISSING" "${BY_ADDRESS}HATA *not-a-file*" "${BY_NAME}HATA *not-a-file*" \
  "${DOT}HATA *not-a-file*" "${UNVERIFIED}el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar"

# ------------------------------------------------------------ port 853 blocked
for how in REJECT DROP; do
  echo "iptables -A OUTPUT -p tcp --dport 853 -j $how" >"$OUT/ipt-$how.sh"
  sandbox_up SBX_IPT_SCRIPT="$OUT/ipt-$how.sh"
  start=$(date +%s)
  lumo -- 
  seconds=$(( $(date +%s) - start ))
  expect_section3 "port 853 blocked ($how)" "$LOADED" "${BY_ADDRESS}200 OK" "${BY_NAME}200 OK" "${DOT}HATA *" \
    "${UNVERIFIED}HATA * — bağlantının kendisi kurulamıyor"
  [ $how = REJECT ] && check "port 853 blocked (REJECT): refused at once" \
    grep -q "^${DOT}HATA .*connection refused$" <(section 3)
  # DROP: each of the two attempts waits out its 10 s.
  [ $how = DROP ] && check "port 853 blocked (DROP): two 10 s time-outs (${seconds}s)" \
    test "$seconds" -ge 20 -a "$seconds" -lt 90
done

# ------------------------------------------------------------ the device's clock
# Only the validity period fails: the unverified line blames the clock and
# shows it (UTC, to the minute); any other fault keeps the roots' line.
# clock_line MINUTES...: the unverified line's pattern with one of the minutes.
clock_line() {
  local m alternatives=""
  for m in "$@"; do alternatives+="${alternatives:+|}$m"; done
  printf '^  DoT \\(doğrulamasız\\)           el sıkışma tamam — yani bağlantı iyi, sertifika cihazın saatine göre geçersiz \\(saat (%s) UTC\\)$' "$alternatives"
}
VERIFY_FAILED="${DOT}HATA tls handshake: certificate verify failed:"
# The server's certificate expired in 2020 (its CA is valid 2020-2060).
sandbox_up SBX_PKI=expired
before=$(date -u '+%Y-%m-%d %H:%M')
lumo --
after=$(date -u '+%Y-%m-%d %H:%M')
expect_section3 "expired server certificate" "$LOADED" "${BY_ADDRESS}HATA *" "${BY_NAME}HATA *" \
  "$VERIFY_FAILED certificate has expired" "~$(clock_line "$before" "$after")"
# The same certificate from an unknown CA: the roots are to blame.
rm -rf "$FX"/*; mkdir -p "$FX/online/lumo/etc"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$OUT/other.key" \
  -out "$FX/online/lumo/etc/ca-certificates.crt" -days 30 -subj "/CN=Other Test CA" >/dev/null 2>&1
lumo SBX_FIXTURES="$FX" --
expect_section3 "expired server certificate from an unknown CA" "$LOADED" "${BY_ADDRESS}HATA *" "${BY_NAME}HATA *" \
  "$VERIFY_FAILED unable to get local issuer certificate" \
  "${UNVERIFIED}el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar"
# A device without a real-time clock, before it reached a time server: every
# certificate is not valid yet (ARM files only: their clock can be set).
if [ -n "$RUNNER" ]; then
  sandbox_up
  DEVICE_TIME="1970-01-01 00:02:00"
  lumo --
  DEVICE_TIME=
  expect_section3 "a clock in 1970" "$LOADED" "${BY_ADDRESS}HATA *" "${BY_NAME}HATA *" \
    "$VERIFY_FAILED certificate is not yet valid" "~$(clock_line "1970-01-01 00:0[2-9]")"
  printf '%s\n' "--- section 3 as printed ---" "$(section 3)" "---"
fi

# A bundle whose only root expired in 2020, the server's certificate valid
# today: the clock is right, the roots are stale.
sandbox_up SBX_PKI=rootexpired
lumo --
expect_section3 "a bundle whose only root expired" "$LOADED" "${BY_ADDRESS}HATA *" "${BY_NAME}HATA *" \
  "$VERIFY_FAILED certificate has expired" "${UNVERIFIED}el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar"
printf '%s\n' "--- section 3 as printed ---" "$(section 3)" "---"

# ------------------------------------------------------------ names
# The core matches the resolver's name with the DNS names of the certificate
# only: neither its addresses nor its subject's common name stand for it.
for names in ip-only cn-only; do
  sandbox_up SBX_SERVER_NAMES=$names
  lumo --
  by_address="${BY_ADDRESS}200 OK"  # the address is among the certificate's names
  [ $names = cn-only ] && by_address="${BY_ADDRESS}HATA *"
  expect_section3 "server certificate names: $names" "$LOADED" "$by_address" "${BY_NAME}HATA *" \
    "${DOT}HATA tls handshake: certificate verify failed: hostname mismatch" \
    "${UNVERIFIED}el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar"
  check "server certificate names: $names: the DoH line by name names the mismatch" \
    grep -qE "^${BY_NAME}HATA .*(hostname mismatch|no alternative certificate subject name matches)" <(section 3)
  printf '%s\n' "--- section 3 as printed ---" "$(section 3)" "---"
done

# ------------------------------------------------------------ a client certificate demanded
# The server ends the handshake because the device has no certificate to
# show: the connection itself fails, and no line blames verification. Under
# TLS 1.3 the client has finished its handshake before the server's alert
# comes, as the core's has.
for version in tls1.2 tls1.3; do
  sandbox_up SBX_DOT=client-cert-$version
  lumo --
  if [ $version = tls1.2 ]; then
    expect_section3 "DoT server demands a client certificate ($version)" "$LOADED" "${BY_ADDRESS}200 OK" \
      "${BY_NAME}200 OK" "${DOT}HATA tls handshake: *" "${UNVERIFIED}HATA tls handshake: * — bağlantının kendisi kurulamıyor"
  else
    expect_section3 "DoT server demands a client certificate ($version)" "$LOADED" "${BY_ADDRESS}200 OK" \
      "${BY_NAME}200 OK" "~$DOT_OK_RE"
  fi
  check "DoT server demands a client certificate ($version): no line blames verification" \
    test -z "$(section 3 | grep -i 'verif')"
  printf '%s\n' "--- section 3 as printed ---" "$(section 3)" "---"
done

# ------------------------------------------------------------ DoH statuses
for status in 404 500; do
  sandbox_up SBX_DOH_JSON_STATUS=$status
  lumo -- 
  line=$(section 3 | sed -n 2p)
  expect_section3 "DoH status $status" "$LOADED" "${BY_ADDRESS}$status *" "${BY_NAME}$status *" "~$DOT_OK_RE"
  echo "    DoH $status printed as: ${line#"$BY_ADDRESS"}"
done

done_testing
