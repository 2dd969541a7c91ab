# The core's own Go clients beside the report, for the scenarios that compare
# the two (verdicts, path1280). Sourced after lib.sh, with the sandbox up.
#
# tools/fixtures/go-oracles.sh builds, by each Go release, go-oracle: a Go
# TLS client as the core has it, and the core's executable on the simulated
# device. A scenario installs one as the core (/usr/local/bin/xray; the
# running fake core at the first candidate path is no Go program) and runs
# the report and that executable's clients on the same (emulated) processor:
#   go_core NAME                 the fixture tree of the Go build NAME (go1.19, ...,
#                                go1.24-mod1.21) for this binary's architecture: $GO_CORE_FX
#   go_outcomes [KNOB=value...]  its DoH exchanges (by address, by name) and DoT handshake as
#                                section 3 makes them, in that order; prints three lines,
#                                "ok SUITE[ STATUS]" or "fail ERROR"
#   report_outcomes              the same three from the report's section 3 in STDOUT
#   expect_as_go NAME GO OURS    each exchange: both succeed (DoT naming the same suite)
#                                or both fail

GO_ORACLES=$ROOT/build/go-oracles
bash "$ROOT/tools/fixtures/go-oracles.sh" "$GO_ORACLES" >/dev/null || fail "Go oracles (make go-oracles)"
case $ARCH in armhf | arm64) GO_ARCH=$ARCH ;; *) GO_ARCH=amd64 ;; esac

go_core() {
  GO_CORE=$GO_ORACLES/$1/$GO_ARCH/go-oracle
  GO_CORE_FX=$OUT/fx-$1
  mkdir -p "$GO_CORE_FX/usr/local/bin"
  cp "$GO_CORE" "$GO_CORE_FX/usr/local/bin/xray"
}

go_outcomes() {
  cat >"$OUT/io/go_outcomes.sh" <<'EOS'
#!/bin/sh
roots=/online/lumo/etc/ca-certificates.crt
for host in 1.1.1.1 one.one.one.one; do "$@" doh-bundle "https://$host/dns-query?name=example.com&type=A" $roots; done
"$@" dot 1.1.1.1:853 one.one.one.one $roots
EOS
  chmod +x "$OUT/io/go_outcomes.sh"
  sandbox_exec SBX_FIXTURES="$GO_CORE_FX" SBX_BINDS="$OUT/io:/opt/lumo-test/io" "$@" -- \
    $(cpu_env) /opt/lumo-test/io/go_outcomes.sh $(sandbox_runner "$GO_CORE") /usr/local/bin/xray
}

# The two DoH lines and the verified DoT line, as go_outcomes prints them.
report_outcomes() {
  section 3 | sed -nE '
    s/^  DoT 1\.1\.1\.1:853 +el sıkışma tamam \((.*)\)$/ok \1/p
    s/^  DoT 1\.1\.1\.1:853 +HATA (.*)$/fail \1/p
    s/^  DoH (adresle \(bootstrap yok\)|adıyla) +HATA (.*)$/fail \2/p
    /^  DoH (adresle \(bootstrap yok\)|adıyla) +HATA /!s/^  DoH (adresle \(bootstrap yok\)|adıyla) +(.*)$/ok \2/p'
}

expect_as_go() {
  local name=$1 i what go ours
  local -a gos oursl
  mapfile -t gos <<<"$2"
  mapfile -t oursl <<<"$3"
  for i in 0 1 2; do
    what=$(echo "DoH by address|DoH by name|DoT" | cut -d'|' -f$((i + 1)))
    go=${gos[$i]-} ours=${oursl[$i]-}
    printf '    %-44s Go: %s\n    %-44s ours: %s\n' "$name, $what" "$go" "" "$ours"
    if [ $i = 2 ]; then
      # a DoT success names the suite
      if [[ $go == ok* && $ours == "$go" ]] || [[ $go == fail* && $ours == fail* ]]; then pass "$name: $what as Go's client"
      else fail "$name: $what as Go's client" "Go:   $go
ours: $ours"; fi
    else
      if [[ ${go%% *} == "${ours%% *}" && -n $go ]]; then pass "$name: $what as Go's client"
      else fail "$name: $what as Go's client" "Go:   $go
ours: $ours"; fi
    fi
  done
}
