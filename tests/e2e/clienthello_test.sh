#!/bin/bash
# What the report's TLS clients offer, against what the core's own Go client
# offers. For a core built by each Go release (tools/fixtures/go-oracles.sh:
# go-oracle, built for the device's architecture, is both the core's
# executable at /usr/local/bin/xray and a Go client as the core has it), the
# device's traffic to the resolver's DoH and DoT ports is turned to
# listeners on its own loopback that read each ClientHello and close
# (hello_capture.cpp). The report runs with a bundle and without one (DoH
# then through the default transport); then that executable's Go clients
# make the same exchanges in the same order, on the same (emulated)
# processor. Each of our hellos must offer what Go's offers: the protocol
# versions, the cipher suites in order, the groups, the key shares (group
# and size), the signature algorithms in order, ALPN, the server name and
# the set of extensions. The extensions' order and the hello's size are
# shown beside both, not compared. The ARMv7 file and its Go client run on
# an emulated Cortex-A7 (no AES instructions); the ARM64 ones on qemu's
# default processor, which has them (qemu 7.2 has no ARM64 processor
# without).
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

ORACLES=$ROOT/build/go-oracles
bash "$ROOT/tools/fixtures/go-oracles.sh" "$ORACLES" >/dev/null || { fail "Go oracles (make go-oracles)"; done_testing; exit; }
case $ARCH in armhf | arm64) GOARCH_DIR=$ARCH ;; *) GOARCH_DIR=amd64 ;; esac

cat >"$OUT/divert.sh" <<'EOS'
for port in 443 853; do
  iptables -t nat -A OUTPUT -p tcp -d 1.1.1.1 --dport $port -j DNAT --to-destination 127.0.0.1:8$port
done
EOS
sandbox_up SBX_192=refused SBX_IPT_SCRIPT="$OUT/divert.sh"

mkdir -p "$OUT/io"
g++ -std=c++23 -O1 -o "$OUT/io/hello_capture" "$E2E_DIR/hello_capture.cpp" || fail "build hello_capture"
cat >"$OUT/io/capture.sh" <<'EOS'
#!/bin/sh
# capture.sh TAG CMD...: runs CMD with hello listeners on 127.0.0.1:8443 and
# :8853, which write io/TAG-8443.log and io/TAG-8853.log.
io=/opt/lumo-test/io
tag=$1; shift
rm -f "$io/$tag"-*.log
pids=
for port in 8443 8853; do "$io/hello_capture" 127.0.0.1 $port "$io/$tag-$port.log" & pids="$pids $!"; done
for _ in 1 2 3 4 5 6 7 8 9 10; do
  grep -q listening "$io/$tag-8443.log" 2>/dev/null && grep -q listening "$io/$tag-8853.log" 2>/dev/null && break
  sleep 0.1
done
"$@"
kill $pids 2>/dev/null
EOS
# go_clients.sh bundle|default RUNNER... CORE: the core's Go clients make the
# report's exchanges, in its order: DoH by address and by name, DoT verified
# and unverified; with the bundle, or through Go's default transport and the
# system's roots.
cat >"$OUT/io/go_clients.sh" <<'EOS'
#!/bin/sh
mode=$1; shift
roots=/online/lumo/etc/ca-certificates.crt doh=doh-bundle
[ "$mode" = default ] && roots=/etc/ssl/certs/ca-certificates.crt doh=doh-default
for host in 1.1.1.1 one.one.one.one; do
  if [ $doh = doh-bundle ]; then "$@" $doh "https://$host/dns-query?name=example.com&type=A" $roots
  else "$@" $doh "https://$host/dns-query?name=example.com&type=A"; fi
done
"$@" dot 1.1.1.1:853 one.one.one.one $roots
"$@" dot-insecure 1.1.1.1:853 one.one.one.one
EOS
chmod +x "$OUT/io/capture.sh" "$OUT/io/go_clients.sh"

# hellos TAG PORT: the hello lines a listener wrote.
hellos() { grep '^hello' "$OUT/io/$1-$2.log" 2>/dev/null; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
# offered HELLO: the fields compared, one a line.
offered() {
  local f
  for f in versions suites groups keyshares sigalgs alpn sni; do echo "$f=$(field $f "$1")"; done
  echo "extension set=$(field extensions "$1" | tr ',' '\n' | sort | paste -sd,)"
}

saved_runner=$RUNNER
for dir in "$ORACLES"/go1.*/; do
  name=$(basename "$dir")
  core=$dir/$GOARCH_DIR/go-oracle
  fx=$OUT/fx-$name
  mkdir -p "$fx/usr/local/bin" "$fx-default/usr/local/bin" "$fx-default/online/lumo/etc"
  cp "$core" "$fx/usr/local/bin/xray"
  cp "$core" "$fx-default/usr/local/bin/xray"
  echo 'not a bundle' >"$fx-default/online/lumo/etc/ca-certificates.crt"
  log "$name: $(sed -n '1s/^[^:]*: //p; s/^\tbuild\tDefaultGODEBUG=/DefaultGODEBUG=/p' "$dir/buildinfo" | paste -sd' ')"
  for mode in bundle default; do
    fixtures=$fx
    [ $mode = default ] && fixtures=$fx-default
    RUNNER="/opt/lumo-test/io/capture.sh ours-$mode $saved_runner"
    lumo SBX_FIXTURES="$fixtures" --
    expect_clean_exit "$name: the report ($mode)"
    sandbox_exec SBX_FIXTURES="$fixtures" SBX_BINDS="$OUT/io:/opt/lumo-test/io" -- \
      $(cpu_env) /opt/lumo-test/io/capture.sh "go-$mode" /opt/lumo-test/io/go_clients.sh $mode \
      $(sandbox_runner "$core") /usr/local/bin/xray >"$OUT/go-$mode.out"
    for port in 8443 8853; do
      mapfile -t ours < <(hellos "ours-$mode" $port)
      mapfile -t go < <(hellos "go-$mode" $port)
      what=$([ $port = 8443 ] && echo DoH || echo DoT)
      expect_eq "$name $mode: as many $what hellos as Go's client sends" "${#ours[@]}" "${#go[@]}"
      for i in "${!go[@]}"; do
        case $what$i in
          DoH0) exchange="DoH by address" ;; DoH1) exchange="DoH by name" ;;
          DoT0) exchange="DoT verified" ;; *) exchange="DoT unverified" ;;
        esac
        printf '    %s %s %s\n      ours: %s\n      Go:   %s\n' "$name" "$mode" "$exchange" "${ours[$i]-none}" "${go[$i]}"
        expect_eq "$name $mode: $exchange offers what Go's client offers" \
          "$(offered "${ours[$i]-}")" "$(offered "${go[$i]}")"
      done
    done
  done
done
RUNNER=$saved_runner

done_testing
