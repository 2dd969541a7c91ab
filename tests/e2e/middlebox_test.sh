#!/bin/bash
# Section 3 behind a middlebox or a broken server, each line set beside the
# one the core's Go client gives against the same server at the same time
# (go-oracle built by Go 1.19, the release of the core fixture the report
# reads: tests/e2e/go_oracle.bash): a scripted server (tests/e2e/middlebox)
# takes the place of the resolver's DoH and DoT servers on 1.1.1.1:443 and
# 853. Redirects whose bodies are cut short, reset, endless or stalled; a
# captive portal answering the client hello in plain HTTP; a server that
# closes after the client hello; a response header line longer than libcurl
# reads; a client hello never answered beside a connection attempt dropped; a
# handshake trickled a byte a second against the 10 s handshake limit.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

IO=/opt/lumo-test/io
BUNDLE=/online/lumo/etc/ca-certificates.crt
FX=$OUT/fixtures
mkdir -p "$OUT/io"

# The scripted server, static, for this machine (it runs here, in the
# sandbox's resolver namespace), built by the cached Go 1.19; the core's
# client is that release's go-oracle, run inside the device.
source "$E2E_DIR/go_oracle.bash"
GO_RELEASE=go1.19
GO_ROOT=$(readlink -f "$GO_ORACLES/golang-1.19")/usr/lib/go-1.19
env -i PATH=/usr/bin:/bin HOME="$OUT" GOROOT="$GO_ROOT" GOTOOLCHAIN=local GOPROXY=off GOFLAGS=-trimpath GOENV=off \
  GOCACHE="$SBX_BASE/go-cache" GOPATH="$OUT/gopath" GO111MODULE=off CGO_ENABLED=0 \
  "$GO_ROOT/bin/go" build -o "$OUT/io/middlebox" "$E2E_DIR/middlebox/main.go" || { fail "build middlebox"; done_testing; exit 1; }
cp "$GO_ORACLES/$GO_RELEASE/$GO_ARCH/go-oracle" "$OUT/io/go-oracle"
log "Go client: $("$GO_ROOT/bin/go" version 2>/dev/null | cut -d' ' -f3) (go-oracle $GO_RELEASE, $GO_ARCH)"

# The client's four rows, at the same time as the report's, each into io/go.N
# in the report's words: a status, "el sıkışma tamam (SUITE)" or "HATA
# REASON" (without the request's own `Get "URL": ` in front). Without a
# bundle, Go's default roots are the system store's file.
cat >"$OUT/io/with_go.sh" <<EOS
#!/bin/sh
bundle=\$1; shift
run="\$(echo $(cpu_env) $(sandbox_runner "$OUT/io/go-oracle")) $IO/go-oracle"
words() {
  sed -e 's/^ok [^ ]* //' -e 's/^ok \\(.*\\)\$/el sıkışma tamam (\\1)/' -e 's/^fail Get "[^"]*": /HATA /' -e 's/^fail /HATA /'
}
if [ "\$bundle" = - ]; then
  doh() { \$run doh-default "\$1"; }
  roots=/etc/ssl/certs/ca-certificates.crt
else
  doh() { \$run doh-bundle "\$1" "\$bundle"; }
  roots=\$bundle
fi
doh 'https://1.1.1.1/dns-query?name=example.com&type=A' 2>&1 | words >$IO/go.1 &
doh 'https://one.one.one.one/dns-query?name=example.com&type=A' 2>&1 | words >$IO/go.2 &
\$run dot 1.1.1.1:853 one.one.one.one "\$roots" 2>&1 | words >$IO/go.3 &
\$run dot-insecure 1.1.1.1:853 one.one.one.one 2>&1 | words >$IO/go.4 &
"\$@"
rc=\$?
wait
exit \$rc
EOS
chmod +x "$OUT/io/with_go.sh"

server_pid=
stop_server() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  server_pid=
}
trap 'stop_server; finish' EXIT

# play BEHAVIOUR with|without [by-name-dropped]: the server plays BEHAVIOUR,
# the report and the Go client run against it, with the core's bundle or
# without one (then the system store, HTTP/2 offered, the handshake limit);
# by-name-dropped: the resolver's name leads to 8.8.8.8, whose port 443 drops
# every connection attempt.
play() {
  local behaviour=$1 bundle=$2 hosts=${3:-}
  rm -rf "$FX"; mkdir -p "$FX/online/lumo/etc" "$FX/etc"
  printf '127.0.0.1\tlocalhost\n' >"$FX/etc/hosts"
  [ "$hosts" = by-name-dropped ] && printf '8.8.8.8\tone.one.one.one\n' >>"$FX/etc/hosts"
  local goBundle=$BUNDLE
  if [ "$bundle" = without ]; then
    echo 'not a bundle' >"$FX/online/lumo/etc/ca-certificates.crt"
    goBundle=-
  fi
  rm -f "$OUT/io/server.log" "$OUT"/io/go.*
  local drop=(-p tcp -d 8.8.8.8 --dport 443 -j DROP)
  [ "$hosts" = by-name-dropped ] && nsenter --net="/run/netns/$SBX_ID-dev" iptables -A OUTPUT "${drop[@]}"
  nsenter --net="/run/netns/$SBX_ID-inet" "$OUT/io/middlebox" "$behaviour" "$OUT/io/server.log" \
    "$SBX_BASE/state-$SBX_ID/pki/server.pem" "$SBX_BASE/state-$SBX_ID/pki/server.key" 2>>"$OUT/io/server.log" &
  server_pid=$!
  for _ in $(seq 50); do grep -q listening "$OUT/io/server.log" 2>/dev/null && break; sleep 0.1; done
  local saved=$RUNNER
  RUNNER="$IO/with_go.sh $goBundle $RUNNER"
  lumo SBX_FIXTURES="$FX" --
  RUNNER=$saved
  stop_server
  [ "$hosts" = by-name-dropped ] && nsenter --net="/run/netns/$SBX_ID-dev" iptables -D OUTPUT "${drop[@]}"
  expect_clean_exit "$behaviour"
  log "$behaviour: server: $(tr '\n' '|' <"$OUT/io/server.log")"
}

# ours ROW: what the report printed on row 1..4 (DoH by address, DoH by name,
# DoT, DoT unverified) after its label; theirs ROW: the Go client's line.
ROW_LABELS=("$BY_ADDRESS" "$BY_NAME" "$DOT" "$UNVERIFIED")
ours() {
  local label=${ROW_LABELS[$1 - 1]} line
  line=$(section 3 | grep -F "$label")
  line=${line#"$label"}
  printf '%s' "${line% — bağlantının kendisi kurulamıyor}"
}
theirs() { cat "$OUT/io/go.$1" 2>/dev/null; }

# compare NAME ROW RULE: row ROW of the report beside the Go client's.
#   same     the same text (a status: the same final response)
#   ends     both failed, ours ending in Go's reason (Go's "tls: " package
#            prefix left out: our DoT texts say "tls handshake: ")
#   ~REGEX   both failed; ours matches REGEX (where the wording is ours)
#   =TEXT    ours is TEXT, whatever Go's (where the two differ, shown in the log)
compare() {
  local name=$1 row=$2 rule=$3 o g reason ok=0
  o=$(ours "$row") g=$(theirs "$row")
  case $rule in
    same) [ -n "$o" ] && [ "$o" = "$g" ] && ok=1 ;;
    ends)
      reason=${g#HATA } reason=${reason#tls: }
      [[ $g == "HATA "* && $o == "HATA "* && $o == *"$reason" ]] && ok=1 ;;
    \~*) [[ $g == "HATA "* && $o =~ ${rule#\~} ]] && ok=1 ;;
    =*) [ "$o" = "${rule#=}" ] && ok=1 ;;
  esac
  if [ $ok = 1 ]; then pass "$name: ours $o | Go $g"; else fail "$name" "ours: $o
Go:   $g
rule: $rule"; fi
}

sandbox_up SBX_DOH=none SBX_DOT=none

# ------------------------------------------------------------ redirects
# A 302 to /target (relative), then its body: the target's answer is the line.
for behaviour in redirect-cut redirect-reset redirect-endless; do
  play $behaviour with
  compare "$behaviour, DoH by address" 1 same
  compare "$behaviour, DoH by name" 2 same
done
# Over HTTP/2 (no bundle), the stream reset after the 302's head.
play redirect-h2-rst without
compare "redirect and RST_STREAM over HTTP/2, DoH by address" 1 same
compare "redirect and RST_STREAM over HTTP/2, DoH by name" 2 same
check "redirect and RST_STREAM: spoken over HTTP/2" grep -q '^request HTTP/2.0 /dns-query' "$OUT/io/server.log"
# A short body that stalls: the core's client reads it before it follows, so
# the overall limit ends the exchange.
play redirect-stall with
for row in 1 2; do
  compare "redirect-stall, row $row" $row '~^HATA Operation timed out after 1[2-4][0-9]{3} milliseconds: overall limit of 12 s reached$'
done

# ------------------------------------------------------------ not TLS at all
play plain-http with
for row in 1 2 3 4; do compare "captive portal in plain HTTP, row $row" $row ends; done
expect_eq "captive portal: DoH named as plain HTTP" "$(ours 1)" "HATA http: server gave HTTP response to HTTPS client"

play eof with
for row in 1 2 3 4; do compare "closed after the client hello, row $row" $row ends; done
expect_eq "closed after the client hello: DoH" "$(ours 1)" "HATA tls handshake: EOF"

# ------------------------------------------------------------ a long header line
# 150 KiB in one line: the core's client reads up to 10 MB of headers, ours
# (libcurl) a line of up to 100 KiB; the line says so, not that memory ran out.
play long-header with
for row in 1 2; do
  compare "header line of 150 KiB, row $row" $row '=HATA server response header line exceeded 102400 bytes; aborted'
done

# ------------------------------------------------------------ time-outs
# The client hello to 1.1.1.1 never answered (as where the name it carries is
# filtered), the connection to the name's address (8.8.8.8) never made.
play silent with by-name-dropped
compare "client hello never answered, DoH" 1 \
  '~^HATA TLS handshake timed out after 1[2-4][0-9]{3} milliseconds: overall limit of 12 s reached$'
compare "connection attempt dropped, DoH" 2 \
  '~^HATA Connection timed out after 1[2-4][0-9]{3} milliseconds: overall limit of 12 s reached$'
compare "client hello never answered, DoT" 3 '~^HATA tls handshake: i/o timeout$'

# The answer to the client hello trickled, a byte a second just before each
# whole second: without a bundle the 10 s handshake limit ends each DoH
# handshake at 10 s, not at the byte after.
play trickle without
for row in 1 2; do
  compare "trickled handshake, row $row" $row '~^HATA TLS handshake timed out after 10[0-4][0-9]{2} milliseconds$'
done
compare "trickled handshake, DoT" 3 '~^HATA tls handshake: i/o timeout$'

done_testing
