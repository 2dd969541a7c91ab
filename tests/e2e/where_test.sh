#!/bin/bash
# Section 7 from the outside: the four plain-DNS rows against the sandbox's
# real resolvers (unbound on 127.0.0.1:15353, 1.1.1.1:53 and 8.8.8.8:53), with
# each thing 192.0.2.53:53 can do: stay silent, refuse, answer itself, or be
# redirected / DNAT-ed to a resolver (interception). Every line of the report
# is time-stamped as it arrives, so the five-second wait of a silent address
# and the immediate refusals are measured row by row.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

R1='  çekirdeğin kendi portu   127.0.0.1:15353    '
R2='  Cloudflare               1.1.1.1:53         '
R3='  Google                   8.8.8.8:53         '
R4='  var olmayan çözümleyici  192.0.2.53:53      '
WARN='  <-- BURASI CEVAP VERİYORSA 53. PORT ELE GEÇİRİLİYOR'

FX=$OUT/fx
mkdir -p "$FX/sbx"
cat >"$FX/sbx/stamp.sh" <<'EOS'
#!/bin/bash
# Runs the tool; each output line goes to io/stdout and, led by the time it
# arrived, to io/times.
io=/opt/lumo-test/io
"$@" 2>"$io/stderr" | while IFS= read -r line || [ -n "$line" ]; do
  printf '%s\n' "$line" >>"$io/stdout"
  printf '%s %s\n' "$EPOCHREALTIME" "$line" >>"$io/times"
done
echo "${PIPESTATUS[0]}" >"$io/rc"
EOS
chmod +x "$FX/sbx/stamp.sh"

# report: the full report in the sandbox that is up; leaves STDOUT, TIMES, SECTION7.
report() {
  rm -rf "$OUT/io"; mkdir -p "$OUT/io"
  sandbox_exec SBX_FIXTURES="$FX" SBX_BINDS="$BIN:/opt/lumo-test/lumo-diag $OUT/io:/opt/lumo-test/io" \
    -- /sbx/stamp.sh $RUNNER /opt/lumo-test/lumo-diag
  cp "$OUT/io/stderr" "$OUT/stderr" 2>/dev/null || : >"$OUT/stderr"
  cp "$OUT/io/rc" "$OUT/rc" 2>/dev/null || echo "sandbox:$?" >"$OUT/rc"
  STDOUT=$(cat "$OUT/io/stdout" 2>/dev/null; echo x); STDOUT=${STDOUT%x}
  TIMES=$(cat "$OUT/io/times" 2>/dev/null)
  SECTION7=$(section 7)
}

# normalized: section 7 with the milliseconds as N and local ports as P.
normalized() { printf '%s\n' "$SECTION7" | sed -E 's/ [0-9]+ ms/ N ms/; s/:[0-9]+->/:P->/'; }

# arrival ROW_PREFIX: when the line starting with that row arrived (seconds).
arrival() { printf '%s\n' "$TIMES" | awk -v p="$1" 'index(substr($0, index($0, " ") + 1), p) == 1 { print $1; exit }'; }

# gap NAME FROM TO MIN MAX: checks MIN <= arrival(TO) - arrival(FROM) < MAX.
gap() {
  local a b d
  a=$(arrival "$2") b=$(arrival "$3")
  if [ -z "$a" ] || [ -z "$b" ]; then fail "$1" "rows not found"; return; fi
  d=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b - a }')
  if awk -v d="$d" -v lo="$4" -v hi="$5" 'BEGIN { exit !(d >= lo && d < hi) }'; then pass "$1 (${d} s)"; else
    fail "$1" "took $d s, want [$4, $5)"; fi
}

# The row's own milliseconds (a success row).
row_ms() { printf '%s\n' "$SECTION7" | grep -F "$1" | sed -E 's/.* ([0-9]+) ms.*/\1/'; }

ANSWERED="${R1}1 cevap, N ms
${R2}1 cevap, N ms
${R3}1 cevap, N ms"

# --- 192.0.2.53 has no owner in the sandbox: the fourth row waits 5 s.
sandbox_up SBX_192=timeout
report
expect_clean_exit "timeout"
expect_eq "timeout: section 7" "$(normalized)" "$ANSWERED
${R4}cevap yok (read udp 169.254.53.2:P->192.0.2.53:53: i/o timeout)"
gap "timeout: the fourth row comes about 5 s after the third" "$R3" "$R4" 4.95 6.5
gap "timeout: the first three rows come without waiting" "$R1" "$R3" 0 1.5
i=0
for r in "$R1" "$R2" "$R3"; do
  i=$((i + 1)) ms=$(row_ms "$r")
  check "timeout: row $i answered in under a second (${ms} ms)" test "${ms:-9999}" -lt 1000
done

# --- 192.0.2.53 is owned but nothing listens: refused at once, no warning.
sandbox_up SBX_192=refused
report
expect_clean_exit "refused"
expect_eq "refused: section 7" "$(normalized)" "$ANSWERED
${R4}cevap yok (read udp 169.254.53.2:P->192.0.2.53:53: connection refused)"
gap "refused: the fourth row comes at once" "$R3" "$R4" 0 1.5

# --- the core's own listener is gone: the first row is refused at once.
kill "$(cat "$SBX_BASE/state-$SBX_ID/unbound-dev.srvpid")"
for _ in $(seq 1 50); do ip netns exec "$SBX_ID-dev" ss -Hlnu | grep -q ':15353 ' || break; sleep 0.1; done
report
expect_clean_exit "no core listener"
expect_eq "no core listener: section 7" "$(normalized)" "${R1}cevap yok (read udp 127.0.0.1:P->127.0.0.1:15353: connection refused)
${R2}1 cevap, N ms
${R3}1 cevap, N ms
${R4}cevap yok (read udp 169.254.53.2:P->192.0.2.53:53: connection refused)"
gap "no core listener: the first row comes at once" "7. SORGU" "$R1" 0 1.5

# --- interception: port 53 of 192.0.2.53 redirected to the device's own
# resolver, or DNAT-ed to 1.1.1.1, or a resolver really there. The fourth row
# answers and carries the warning.
for scenario in redirect dnat listen; do
  sandbox_up SBX_192=$scenario
  report
  expect_clean_exit "$scenario"
  expect_eq "$scenario: section 7" "$(normalized)" "$ANSWERED
${R4}1 cevap, N ms$WARN"
  gap "$scenario: the fourth row comes at once" "$R3" "$R4" 0 1.5
done

done_testing
