#!/bin/bash
# The CPU watch from the outside: the fake core burns a chosen share of one
# processor; the output is checked byte by byte, "\r" rewrites included.
source "$(dirname "$0")/lib.sh"

BANNER='lumo-diag sürüm 5 — modlar: (yok) tam rapor, cpu [saniye] işlemci payı'
NCPU=$(grep -c '^cpu[0-9]' /proc/stat)
BLANK=$'\r'"$(printf '%60s' '')"$'\r'
IDLE='Ölçüm boyunca tünelden kayda değer bir şey geçmedi.
Hız testi bu cihazın arkasındaki bir makineden ve tünel
açıkken yapılmalı; yoksa ölçülecek bir şey yok.
'
FULL='İşlemci doluyor. Gördüğün hız bu cihazın hızıdır —
ayarla değişmez, ancak daha az iş yaptırarak değişir.
'

# Inside the device: note the core's pid and raise its priority, also that of
# its scheduling group (the session), so it gets its share on a build machine
# busy with other sessions' work; run the tool, and with a delay given, kill the
# core after that many seconds and start a new one the way the sandbox starts
# its fakes.
FX=$OUT/fx
mkdir -p "$FX/sbx"
cat >"$FX/sbx/watch.sh" <<'EOS'
#!/bin/bash
io=/opt/lumo-test/io
corePid() { for p in /proc/[0-9]*; do [ "$(cat "$p/comm" 2>/dev/null)" = xray ] && echo "${p#/proc/}"; done | sort | head -n 1; }
restart=$1; shift
corePid >"$io/core-pid"
if [ -s "$io/core-pid" ]; then
  renice -n -20 -p "$(cat "$io/core-pid")" >/dev/null
  echo -20 >"/proc/$(cat "$io/core-pid")/autogroup" 2>/dev/null
fi
"$@" >"$io/stdout" 2>"$io/stderr" &
tool=$!
if [ "$restart" != - ]; then
  sleep "$restart"
  kill -9 "$(corePid)"
  (cd /online/lumo/libexec/xray && exec /usr/bin/env -i SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt \
    /online/lumo/bin/xray run -c /tmp/lumo/xray.json) </dev/null >/dev/null 2>&1 &
fi
wait "$tool"
echo $? >"$io/rc"
EOS
chmod +x "$FX/sbx/watch.sh"

# watch KNOB=value... -- RESTART_AFTER|- ARGS...: runs the tool with ARGS in the
# sandbox; afterwards STDOUT, CORE_PID and $OUT/{stderr,rc} hold what it left.
watch() {
  local knobs=()
  while [ "$1" != -- ]; do knobs+=("$1"); shift; done
  shift
  local restart=$1; shift
  rm -rf "$OUT/io"; mkdir -p "$OUT/io"
  sandbox_exec "${knobs[@]}" SBX_TIMEOUT=60 SBX_FIXTURES="$FX" \
    SBX_BINDS="$BIN:/opt/lumo-test/lumo-diag $OUT/io:/opt/lumo-test/io" \
    -- /sbx/watch.sh "$restart" $RUNNER /opt/lumo-test/lumo-diag "$@"
  cp "$OUT/io/stderr" "$OUT/stderr" 2>/dev/null || : >"$OUT/stderr"
  cp "$OUT/io/rc" "$OUT/rc" 2>/dev/null || echo "sandbox:$?" >"$OUT/rc"
  STDOUT=$(cat "$OUT/io/stdout" 2>/dev/null; echo x); STDOUT=${STDOUT%x}
  CORE_PID=$(cat "$OUT/io/core-pid" 2>/dev/null)
}

# progress_frames NAME: takes the per-second frames off the front of REST,
# checking each one's layout and that its bar fits its rounded figure;
# leaves the figures in PERCENTS.
progress_frames() {
  PERCENTS=()
  local re=$'^\r  ( *)([0-9]+)%  (#*)( *)' p n lo hi frame
  while [[ $REST =~ $re ]]; do
    p=${BASH_REMATCH[2]} n=${#BASH_REMATCH[3]}
    # The bar is rounded from the unrounded share, which lies within half a point of p.
    lo=$(( (2 * p + 1) / 4 )) hi=$(( (2 * p + 3) / 4 ))
    [ $lo -gt 50 ] && lo=50; [ $hi -gt 50 ] && hi=50
    if [ "$n" -lt "$lo" ] || [ "$n" -gt "$hi" ]; then fail "$1: bar of $n marks for $p%"; fi
    frame=$'\r'"  $(printf '%3d' "$p")%  $(printf '%*s' "$n" '' | tr ' ' '#')$(printf '%*s' $((50 - n)) '')"
    if [ "${REST:0:${#frame}}" != "$frame" ]; then fail "$1: frame layout" "$(printf '%s' "${REST:0:80}" | cat -A)"; return; fi
    REST=${REST:${#frame}}
    PERCENTS+=("$p")
  done
}

# expect_watch NAME SECONDS VERDICT: a complete watch of SECONDS frames, then
# the blanked line, the peak, the busy seconds and VERDICT.
expect_watch() {
  local name=$1 seconds=$2 verdict=$3
  expect_clean_exit "$name"
  local head="$BANNER
çekirdek pid $CORE_PID, $NCPU işlemci, $seconds saniye.
Hız testini istediğin an başlat — en yoğun saniye yakalanacak.

"
  check "$name: core found" test -n "$CORE_PID"
  expect_eq "$name: header" "${STDOUT:0:${#head}}" "$head"
  REST=${STDOUT:${#head}}
  progress_frames "$name"
  expect_eq "$name: one frame per second" "${#PERCENTS[@]}" "$seconds"
  local peak=0 over=0 atleast=0 p busy
  for p in "${PERCENTS[@]}"; do
    [ "$p" -gt "$peak" ] && peak=$p
    [ "$p" -gt 25 ] && over=$((over + 1))
    [ "$p" -ge 25 ] && atleast=$((atleast + 1))
  done
  # A figure printed as 25 may have been just above or just below it.
  busy=$(printf '%s' "$REST" | sed -n 's|^yük altında geçen: \([0-9]*\)/.*|\1|p')
  if [ -z "$busy" ] || [ "$busy" -lt $over ] || [ "$busy" -gt $atleast ]; then busy=$over; fi
  expect_eq "$name: summary (figures ${PERCENTS[*]})" "$REST" "${BLANK}en yoğun saniye: $peak% (bir işlemcinin yüzdesi)
yük altında geçen: $busy/$seconds saniye

$verdict"
}

sandbox_up

watch SBX_XRAY_CPU=95 -- - cpu 5
expect_watch "busy core" 5 "$FULL"

watch SBX_XRAY_CPU=0 -- - cpu 3 ignored
expect_watch "idle core" 3 "$IDLE"
expect_eq "idle core: every second 0%" "${PERCENTS[*]}" "0 0 0"

watch SBX_FAKES=lumod -- - cpu 3
expect_clean_exit "no core"
expect_eq "no core: output" "$STDOUT" "$BANNER
çekirdek çalışmıyor
"

watch SBX_XRAY_CPU=30 -- 2.5 cpu 5
expect_clean_exit "restarted core"
head="$BANNER
çekirdek pid $CORE_PID, $NCPU işlemci, 5 saniye.
Hız testini istediğin an başlat — en yoğun saniye yakalanacak.

"
expect_eq "restarted core: header" "${STDOUT:0:${#head}}" "$head"
REST=${STDOUT:${#head}}
progress_frames "restarted core"
check "restarted core: ends before the last second (${#PERCENTS[@]} frames)" test "${#PERCENTS[@]}" -lt 5
expect_eq "restarted core: restart line and no summary" "$REST" "${BLANK}çekirdek ölçüm sırasında yeniden başladı; ölçüm geçersiz.
"

done_testing
