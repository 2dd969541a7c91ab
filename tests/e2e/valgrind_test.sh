#!/bin/bash
# The native binary under valgrind (memcheck, descriptor tracking) in the device
# sandbox: the full report on a device where everything answers, on one where
# most things fail and through an HTTPS proxy, and a short CPU watch. At exit
# no descriptor of its own may be open beyond 0-2; no block lost, no invalid
# access, and nothing on standard error (valgrind writes to its own log file).
# (The static files' commands get their descriptors checked in hostile_start.)
APPLIES_TO="native"  # valgrind replaces the allocator of a dynamically linked build only
source "$(dirname "$0")/lib.sh"

# The demo device (a real Go-built core executable, a configuration with
# credentials) plus a wrapper that starts valgrind with only descriptors 0-2
# open: what the sandbox harness passes in is listed, then closed (bash's own
# script descriptor 255 is close-on-exec).
FX=$OUT/fx
bash "$ROOT/tools/fixtures/demo-fixtures.sh" "$FX" >/dev/null 2>&1 || { log "tools/fixtures/demo-fixtures.sh failed"; exit 1; }
mkdir -p "$FX/sbx"
cat >"$FX/sbx/valgrind.sh" <<'EOS'
#!/bin/bash
io=/opt/lumo-test/io
ls -l /proc/$$/fd | awk 'NR > 1 && $9 > 2 && $9 != 255 {print $9, $11}' >"$io/inherited"
while read -r fd _; do eval "exec $fd>&-"; done <"$io/inherited"
exec valgrind --vgdb=no --track-fds=yes --leak-check=full --show-leak-kinds=definite,possible \
  --errors-for-leak-kinds=definite --error-exitcode=99 --log-file="$io/valgrind.log" "$@"
EOS
chmod +x "$FX/sbx/valgrind.sh"
# netstat, first on the search path: notes the descriptors the tool's child gets.
mkdir -p "$FX/usr/local/sbin"
cat >"$FX/usr/local/sbin/netstat" <<'EOS'
#!/bin/bash
ls -l /proc/$$/fd >/opt/lumo-test/io/child-fds
exec /bin/netstat "$@"
EOS
chmod +x "$FX/usr/local/sbin/netstat"

# child_fds NAME: the descriptors netstat started with.
child_fds() {
  expect_eq "$1: a command gets the null device as input, one pipe for its output, nothing else" \
    "$(awk 'NR > 1 && $9 != 255 {sub(/:\[[0-9]+\]$/, "", $11); print $9, $11}' "$OUT/io/child-fds" 2>/dev/null)" "0 /dev/null
1 pipe
2 pipe"
}

RUNNER=/sbx/valgrind.sh
VGLOG=/opt/lumo-test/io/valgrind.log

# expect_valgrind_clean NAME: the run ended with status 0 (99 on any memcheck
# error or definite leak), wrote nothing on standard error, and valgrind's log
# shows a complete run with no error, no lost block and no descriptor of the
# tool's own left open.
expect_valgrind_clean() {
  local name=$1 vg
  vg=$(sed 's/^==[0-9]*== \{0,1\}//' "$OUT/io/valgrind.log" 2>/dev/null)
  log "$name: inherited from the harness and closed before valgrind: $(tr '\n' ';' <"$OUT/io/inherited" 2>/dev/null)"
  log "$name: $(printf '%s\n' "$vg" | grep -E '^(FILE DESCRIPTORS|ERROR SUMMARY|   (definitely|indirectly|possibly) lost|All heap)' | tr '\n' ';')"
  expect_clean_exit "$name"
  check "$name: valgrind ran it to the end" grep -q '^ERROR SUMMARY: ' <<<"$vg"
  expect_eq "$name: memcheck errors" "$(printf '%s\n' "$vg" | sed -n 's/^ERROR SUMMARY: \([0-9]*\) errors.*/\1/p')" 0
  expect_eq "$name: no invalid access or uninitialised use" \
    "$(printf '%s\n' "$vg" | grep -E '^(Invalid (read|write|free)|Conditional jump|Use of uninitialised|Syscall param|Mismatched free|Source and destination overlap)' | sort -u)" ""
  expect_eq "$name: no block definitely, indirectly or possibly lost" \
    "$(printf '%s\n' "$vg" | grep -E '^ +(definitely|indirectly|possibly) lost: ' | grep -v ' lost: 0 bytes in 0 blocks$')" ""
  # Open at exit: only 0-2 and valgrind's own log file.
  local open
  open=$(printf '%s\n' "$vg" | awk -v lf="$VGLOG" '
    /^Open .* [0-9]+:/ { match($0, / [0-9]+:/); n = substr($0, RSTART + 1, RLENGTH - 2)
      block = ($0 ~ ": " lf "$") || n + 0 <= 2 ? "" : $0; next }
    block != "" && /^$/ { print block; block = ""; next }
    block != "" { block = block "\n" $0 }
    END { if (block != "") print block }')
  expect_eq "$name: no descriptor of its own open at exit" "$open" ""
  check "$name: descriptor summary present" grep -q '^FILE DESCRIPTORS: ' <<<"$vg"
}

# Everything answers: both DoH probes, DoT, all plain-DNS rows but 192.0.2.53.
sandbox_up SBX_192=refused
lumo SBX_FIXTURES="$FX" SBX_TIMEOUT=300 --
expect_valgrind_clean "full report"
check "full report: complete" test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
check "full report: the probes succeeded" test "$(printf '%s' "$STDOUT" | grep -cE ' 200 OK$|el sıkışma tamam|1 cevap, ')" = 6
check "full report: the Go core was read" grep -q 'go1\.' <<<"$(section 1)"
child_fds "full report"

lumo SBX_FIXTURES="$FX" SBX_TIMEOUT=120 SBX_XRAY_CPU=20 -- cpu 3
expect_valgrind_clean "cpu 3"
check "cpu 3: three seconds measured" test "$(printf '%s' "$STDOUT" | grep -o $'\r  *[0-9]*%  ' | wc -l)" = 3

# Failure paths: no core or daemon running, a bundle from another CA (every
# verified handshake fails, the unverified one is tried), 192.0.2.53 silent.
FAILING=$OUT/fx-failing
cp -a "$FX" "$FAILING"; mkdir -p "$FAILING/online/lumo/etc"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$OUT/other.key" \
  -out "$FAILING/online/lumo/etc/ca-certificates.crt" -days 30 -subj "/CN=Other Test CA" >/dev/null 2>&1
sandbox_up SBX_192=timeout
lumo SBX_FIXTURES="$FAILING" SBX_TIMEOUT=300 SBX_FAKES= --
expect_valgrind_clean "failing report"
check "failing report: complete" test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
expect_eq "failing report: the failures taken" "$(printf '%s' "$STDOUT" | grep -E 'bulunamadı|HATA|doğrulamasız|cevap yok' | sed -E 's/ +/ /g; s/(HATA|cevap yok).*/\1/')" \
" çalışan xray: bulunamadı
 çalışan lumod: bulunamadı
 DoH adresle (bootstrap yok) HATA
 DoH adıyla HATA
 DoT 1.1.1.1:853 HATA
 DoT (doğrulamasız) el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar
 var olmayan çözümleyici 192.0.2.53:53 cevap yok"

# No bundle: the system trust store and HTTP/2 through the proxy from
# HTTPS_PROXY (a CONNECT proxy on the device's loopback) to unbound's DoH,
# which answers the query form with 404.
NOBUNDLE=$OUT/fx-nobundle
cp -a "$FX" "$NOBUNDLE"; mkdir -p "$NOBUNDLE/online/lumo/etc"
echo 'not a bundle' >"$NOBUNDLE/online/lumo/etc/ca-certificates.crt"
g++ -std=c++23 -O1 -o "$OUT/io/connect_proxy" "$E2E_DIR/connect_proxy.cpp" || fail "build the CONNECT proxy"
cat >"$NOBUNDLE/sbx/with_proxy.sh" <<'EOS'
#!/bin/sh
rm -f /opt/lumo-test/io/proxy.log
/opt/lumo-test/io/connect_proxy 3128 /opt/lumo-test/io/proxy.log &
for _ in 1 2 3 4 5 6 7 8 9 10; do grep -q listening /opt/lumo-test/io/proxy.log 2>/dev/null && break; sleep 0.1; done
"$@"
EOS
chmod +x "$NOBUNDLE/sbx/with_proxy.sh"
sandbox_up SBX_192=refused SBX_DOH=unbound
RUNNER="/sbx/with_proxy.sh /sbx/valgrind.sh"
lumo SBX_FIXTURES="$NOBUNDLE" SBX_TIMEOUT=300 SBX_PASSENV="HTTPS_PROXY=http://127.0.0.1:3128" --
expect_valgrind_clean "proxied report"
check "proxied report: complete" test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
expect_eq "proxied report: DoH through the proxy" "$(printf '%s' "$(section 3)" | grep -E '^  DoH' | sed -E 's/ +/ /g')" \
" DoH adresle (bootstrap yok) 404 Not Found
 DoH adıyla 404 Not Found"
check "proxied report: the proxy was used" grep -q '^CONNECT 1.1.1.1:443' "$OUT/io/proxy.log"

done_testing
