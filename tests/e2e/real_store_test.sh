#!/bin/bash
# A device with a real-sized trust store: Debian's ca-certificates bundle
# (plus the sandbox's CA, so the probes can succeed) as the core's bundle and
# as the system bundle, and /etc/ssl/certs as Debian lays it out (one file
# per root, hash links, the bundle itself). Sections 2 and 3 exactly.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"
# The one scenario on qemu's default processor for the ARMv7 file (an ARMv8
# in 32-bit mode, as where a 32-bit system runs on a newer chip); the others
# emulate a Cortex-A7.
QEMU_CPU=

sandbox_up SBX_192=refused
ca=$SBX_BASE/state-$SBX_ID/pki/ca.pem
fx=$OUT/fx
mkdir -p "$fx/online/lumo/etc" "$fx/etc/ssl"
cp -a /etc/ssl/certs "$fx/etc/ssl/certs"
rm -f "$fx/etc/ssl/certs/ca-certificates.crt"
cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$fx/etc/ssl/certs/ca-certificates.crt"
cp "$ca" "$fx/etc/ssl/certs/sandbox-test-ca.pem"
cp "$fx/etc/ssl/certs/ca-certificates.crt" "$fx/online/lumo/etc/ca-certificates.crt"
bytes=$(wc -c <"$fx/etc/ssl/certs/ca-certificates.crt")
roots=$(grep -c -- '-----BEGIN CERTIFICATE-----' "$fx/etc/ssl/certs/ca-certificates.crt")
log "store: $roots roots, $bytes bytes"
check "the store is real-sized" test "$roots" -gt 100

lumo SBX_FIXTURES="$fx" --
expect_clean_exit "real store"
expect_eq "real store: section 2" "$(section 2)" "  çalışan xray (pid $(grep -o 'xray (pid [0-9]*' <<<"$STDOUT" | grep -o '[0-9]*$')): SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
  çalışan lumod (pid $(grep -o 'lumod (pid [0-9]*' <<<"$STDOUT" | grep -o '[0-9]*$')): SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
  VAR  /online/lumo/etc/ca-certificates.crt ($bytes bayt, PEM ayrıştı: true)
  VAR  /etc/ssl/certs/ca-certificates.crt ($bytes bayt, PEM ayrıştı: true)
  sistem havuzu: $roots konu"
expect_eq "real store: section 3" "$(section 3)" "  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK
  DoT 1.1.1.1:853              el sıkışma tamam (TLS_AES_256_GCM_SHA384)"

# Without a bundle (an empty file in its place) the probes trust the system
# store: the same lines but the first.
: >"$fx/online/lumo/etc/ca-certificates.crt"
lumo SBX_FIXTURES="$fx" --
expect_clean_exit "real system store only"
expect_eq "real system store only: section 3" "$(section 3)" "  (paket bulunamadı — aşağısı köksüz deneme)
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK
  DoT 1.1.1.1:853              el sıkışma tamam (TLS_AES_256_GCM_SHA384)"
check "real system store only: still $roots roots" grep -qxF "  sistem havuzu: $roots konu" <<<"$(section 2)"

done_testing
