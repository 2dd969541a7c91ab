#!/bin/bash
# The static executable on a bare device (SBX_BARE=1): a static busybox as the
# only userland, no shared library, no /etc/ssl, no iptables; the fake core
# and daemon static too, ARM binaries under Debian's static qemu inside the
# device. The full report and the CPU watch must work there as anywhere.
APPLIES_TO="armhf arm64 x86_64"  # static files only: the test build needs this machine's libraries
source "$(dirname "$0")/lib.sh"

RUNNER=$(sandbox_runner "$BIN" bare)

sandbox_up SBX_192=refused

# What the device holds: busybox's applets, the emulators, the fixtures; no
# shared library anywhere (so the fake core and daemon, which run, are static
# too), no trust store, no iptables. (The tool itself is bound in for each run.)
FX=$OUT/fx
mkdir -p "$FX/sbx"
cat >"$FX/sbx/inventory.sh" <<'EOS'
#!/bin/sh
echo "shared libraries: $(find / -xdev \( -name '*.so' -o -name '*.so.*' \) | wc -l)"
for p in /etc/ssl /usr/lib /lib /usr/sbin/iptables /sbin/iptables /usr/sbin/ip6tables; do
  if [ -e "$p" ]; then echo "present: $p"; fi
done
for p in /bin/netstat /usr/bin/qemu-arm-static /usr/bin/qemu-aarch64-static /online/lumo/bin/xray; do
  if [ ! -e "$p" ]; then echo "missing: $p"; fi
done
EOS
chmod +x "$FX/sbx/inventory.sh"
saved_runner=$RUNNER RUNNER=/sbx/inventory.sh
lumo SBX_BARE=1 SBX_FIXTURES="$FX" --
RUNNER=$saved_runner
expect_eq "bare device: nothing but busybox, the emulators and the fixtures" "$STDOUT" "shared libraries: 0
"

# The full report.
lumo SBX_BARE=1 --
expect_clean_exit "full report"
check "full report: complete" test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
expect_eq "full report: banner" "$(printf '%s' "$STDOUT" | head -n 1)" "$BANNER"
s2=$(section 2)
check "roots: the core's variable read from /proc" \
  grep -qE '^  çalışan xray \(pid [0-9]+\): SSL_CERT_FILE=/online/lumo/etc/ca-certificates\.crt$' <<<"$s2"
expect_eq "roots: only the device's bundle, an empty system store" \
  "$(grep -E '^  (VAR|sistem)' <<<"$s2" | sed -E 's/\([0-9]+ bayt/(N bayt/')" \
  "  VAR  /online/lumo/etc/ca-certificates.crt (N bayt, PEM ayrıştı: true)
  sistem havuzu: 0 konu"
expect_eq "encrypted resolver: both DoH probes and the handshake, with the device's bundle" \
  "$(section 3 | sed -E 's/\(TLS_[A-Z0-9_]+\)$/(TLS)/')" \
  "  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK
  DoT 1.1.1.1:853              el sıkışma tamam (TLS)"
s5=$(section 5)
expect_eq "ports: busybox's netstat" "$(printf '%s\n' "$s5" | head -n 2)" "  \$ netstat -ln
    Active Internet connections (only servers)"
check "ports: the core's DNS listener is listed" grep -qE '^    udp .* 127\.0\.0\.1:15353 ' <<<"$s5"
check "ports: no raw socket tables (netstat is there)" test -z "$(grep -E '^  /proc' <<<"$s5")"
expect_eq "firewall: no iptables on the device" "$(section 6)" "  \$ iptables -t nat -S
$(missing iptables)
  \$ iptables -t mangle -S
$(missing iptables)
  \$ ip6tables -S
$(missing ip6tables)"
expect_eq "where: three answers, the fourth refused" \
  "$(section 7 | sed -E 's/ [0-9]+ ms/ N ms/; s/:[0-9]+->/:P->/')" \
  "  çekirdeğin kendi portu   127.0.0.1:15353    1 cevap, N ms
  Cloudflare               1.1.1.1:53         1 cevap, N ms
  Google                   8.8.8.8:53         1 cevap, N ms
  var olmayan çözümleyici  192.0.2.53:53      cevap yok (read udp 169.254.53.2:P->192.0.2.53:53: connection refused)"

# The CPU watch, the static fake core burning half a processor, under the tick
# witness: each second's figure is checked against the core's own ticks.
WITNESS=$(tick_witness) || fail "build tick_witness"
printf '#!/bin/sh\nexec /opt/lumo-test/tick_witness "$(pidof xray)" /opt/lumo-test/io/ticks "$@"\n' >"$FX/sbx/witness.sh"
chmod +x "$FX/sbx/witness.sh"
saved_runner=$RUNNER RUNNER="/sbx/witness.sh $RUNNER"
SBX_EXTRA_BINDS="$WITNESS:/opt/lumo-test/tick_witness" lumo SBX_BARE=1 SBX_FIXTURES="$FX" SBX_XRAY_CPU=50 -- cpu 3
RUNNER=$saved_runner
expect_clean_exit "cpu 3"
NCPU=$(grep -c '^cpu[0-9]' /proc/stat)
check "cpu 3: header" grep -qE "^çekirdek pid [0-9]+, $NCPU işlemci, 3 saniye\.\$" <<<"$STDOUT"
frames=$(printf '%s' "$STDOUT" | tr '\r' '\n' | grep -cE '^  +[0-9]+%  ')
expect_eq "cpu 3: one frame per second" "$frames" 3
expect_shares "cpu 3" "$OUT/io/ticks"
check "cpu 3: a verdict follows" grep -q '^yük altında geçen: [0-3]/3 saniye$' <<<"$STDOUT"

done_testing
