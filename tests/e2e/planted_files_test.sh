#!/bin/bash
# Files planted on the device: a FIFO, a symbolic link, a hard link or a huge
# file where the report reads configuration or certificates. The report reads
# regular files only, never waits on a FIFO and never shows a file that a
# link in the world-writable /tmp points at.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

sandbox_up SBX_192=refused

# The first configuration candidate is a FIFO, the second a good file.
fx=$OUT/fx-fifo
mkdir -p "$fx/tmp/lumo" "$fx/run/lumo"
mkfifo "$fx/tmp/lumo/xray.json"
printf '{"second": true}\n' >"$fx/run/lumo/xray.json"
lumo SBX_FIXTURES="$fx" SBX_TIMEOUT=90 --
expect_clean_exit "FIFO configuration"
expect_eq "FIFO configuration: the next candidate is shown" "$(section 4)" "  /var/run/lumo/xray.json (17 bayt)
    {\"second\": true}
    "

# A link to a secret in place of the configuration, and no other candidate.
for kind in symlink hardlink; do
  fx=$OUT/fx-$kind
  mkdir -p "$fx/tmp/lumo" "$fx/tmp/secret"
  printf 'root:$6$not-for-the-report:19000:0:99999:7:::\n' >"$fx/tmp/secret/shadow"
  if [ $kind = symlink ]; then ln -s /tmp/secret/shadow "$fx/tmp/lumo/xray.json"
  else ln "$fx/tmp/secret/shadow" "$fx/tmp/lumo/xray.json"; fi
  lumo SBX_FIXTURES="$fx" SBX_TIMEOUT=90 --
  expect_clean_exit "$kind configuration"
  expect_eq "$kind configuration: not shown" "$(section 4)" "  üretilmiş çekirdek yapılandırması bulunamadı"
  check "$kind configuration: the secret is nowhere in the report" test -z "$(grep -F 'not-for-the-report' "$OUT/stdout")"
done

# SSL_CERT_FILE naming an endless device, SSL_CERT_DIR holding a FIFO beside the
# sandbox CA, and a certificate candidate over 16 MiB.
fx=$OUT/fx-certs
mkdir -p "$fx/opt/certs" "$fx/usr/local/etc"
cp "$SBX_BASE/state-$SBX_ID/pki/ca.pem" "$fx/opt/certs/ca.pem"
mkfifo "$fx/opt/certs/waiting.pem"
truncate -s $((16 * 1024 * 1024 + 1)) "$fx/usr/local/etc/ca-certificates.crt"
lumo SBX_FIXTURES="$fx" SBX_TIMEOUT=90 SBX_PASSENV="SSL_CERT_FILE=/dev/zero SSL_CERT_DIR=/opt/certs" --
expect_clean_exit "planted certificate files"
s2=$(section 2)
check "certificates: the huge candidate is unreadable" grep -qxF \
  "  VAR  /usr/local/etc/ca-certificates.crt ama okunamadı: read /usr/local/etc/ca-certificates.crt: larger than 16777216 bytes" <<<"$s2"
check "certificates: the store holds the directory's certificate" grep -qxF "  sistem havuzu: 1 konu" <<<"$s2"
check "certificates: the report reaches its end" test "$(tail -n 1 "$OUT/stdout")" = "Bitti. Çıktının tamamını gönder."

done_testing
