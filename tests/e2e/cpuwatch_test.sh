#!/bin/bash
# The CPU watch from the outside: the fake core burns a chosen share of one
# processor; the output is checked byte by byte, "\r" rewrites included, and
# each second's figure against the core's own ticks over that second (the
# share it really got: on a busy machine less than it asked for).
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

NCPU=$(grep -c '^cpu[0-9]' /proc/stat)
BLANK=$'\r'"$(printf '%60s' '')"$'\r'
IDLE='Ölçüm boyunca tünelden kayda değer bir şey geçmedi.
Hız testi bu cihazın arkasındaki bir makineden ve tünel
açıkken yapılmalı; yoksa ölçülecek bir şey yok.
'
FULL='İşlemci doluyor. Gördüğün hız bu cihazın hızıdır —
ayarla değişmez, ancak daha az iş yaptırarak değişir.
'
HEAVY='İşlemci ağır yük altında ama dolmuyor. Sınır kısmen
burada, kısmen başka yerde — bağlantı ya da sunucu.
'
EASY='Trafik geçti ama işlemci rahat. Sınır bu cihazda değil:
bağlantıya, sunucuya ya da tek akışın penceresine bak.
'
WITNESS=$(tick_witness) || { fail "build tick_witness"; done_testing; exit; }

# Inside the device: note the core's pid and raise its priority, also that of
# its scheduling group (the session), so it gets its share on a build machine
# busy with other sessions' work; run the tool under the tick witness (its
# notes in ticks, see tick_witness.c). EVENT: - nothing; a delay: kill
# the core after that many seconds and start a new one the way the sandbox
# starts its fakes; int:N / term:N: send the tool SIGINT / SIGTERM once it has
# printed N progress frames (0: its header); zombie: first leave a crashed core
# that nobody reaps, with a pid that sorts before the live core's.
FX=$OUT/fx
mkdir -p "$FX/sbx"
cat >"$FX/sbx/watch.sh" <<'EOS'
#!/bin/bash
io=/opt/lumo-test/io
corePid() {
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = xray ] && [ "$(cut -d' ' -f3 "$p/stat")" != Z ] && echo "${p#/proc/}"
  done | sort | head -n 1
}
event=$1; shift
if [ "$event" = zombie ]; then
  mkdir -p /tmp/crashed && cp /bin/true /tmp/crashed/xray
  while /bin/true & [ $! -lt 100 ]; do wait $!; done   # pids of three digits sort before two
  (/tmp/crashed/xray & exec sleep 120) &
  sleep 0.3
fi
corePid >"$io/core-pid"
if [ -s "$io/core-pid" ]; then
  renice -n -20 -p "$(cat "$io/core-pid")" >/dev/null
  echo -20 >"/proc/$(cat "$io/core-pid")/autogroup" 2>/dev/null
fi
set -m  # the tool as its own job: it gets SIGINT, as in the operator's terminal
/opt/lumo-test/tick_witness "$(cat "$io/core-pid")" "$io/ticks" "$@" >"$io/stdout" 2>"$io/stderr" &
tool=$!  # the witness, which passes SIGINT and SIGTERM on
case $event in
  int:* | term:*)
    for _ in $(seq 300); do
      [ "$(tr '\r' '\n' <"$io/stdout" | grep -c -e '%  ' -e '^Hız testini')" -gt "${event#*:}" ] && break
      sleep 0.1
    done
    kill -"${event%%:*}" "$tool" ;;
  - | zombie) ;;
  *)
    sleep "$event"
    kill -9 "$(corePid)"
    (cd /online/lumo/libexec/xray && exec /usr/bin/env -i SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt \
      /online/lumo/bin/xray run -c /tmp/lumo/xray.json) </dev/null >/dev/null 2>&1 &
    ;;
esac
wait "$tool"
echo $? >"$io/rc"
EOS
chmod +x "$FX/sbx/watch.sh"

# watch KNOB=value... -- EVENT ARGS...: runs the tool with ARGS in the sandbox;
# afterwards STDOUT, CORE_PID and $OUT/{stderr,rc} hold what it left.
watch() {
  local knobs=()
  while [ "$1" != -- ]; do knobs+=("$1"); shift; done
  shift
  local event=$1; shift
  rm -rf "$OUT/io"; mkdir -p "$OUT/io"
  sandbox_exec "${knobs[@]}" SBX_TIMEOUT=60 SBX_FIXTURES="$FX" \
    SBX_BINDS="$BIN:/opt/lumo-test/lumo-diag $WITNESS:/opt/lumo-test/tick_witness $OUT/io:/opt/lumo-test/io" \
    -- /sbx/watch.sh "$event" $(cpu_env) $RUNNER /opt/lumo-test/lumo-diag "$@"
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

# verdicts PEAK BUSY: the verdicts that a watch whose busiest second printed
# as PEAK, with BUSY busy seconds, may end with (a peak printed as 85 or 50
# may have been just above or just below it).
verdicts() {
  if [ "$2" = 0 ]; then printf '%s\0' "$IDLE"; return; fi
  [ "$1" -ge 85 ] && printf '%s\0' "$FULL"
  [ "$1" -le 85 ] && [ "$1" -ge 50 ] && printf '%s\0' "$HEAVY"
  [ "$1" -le 50 ] && printf '%s\0' "$EASY"
}

# expect_watch NAME SECONDS [PLANNED]: a complete watch of SECONDS frames (of
# PLANNED asked for, when it was ended early), each second's figure as the
# core's ticks give it, then the blanked line, the peak, the busy seconds and
# the verdict these figures call for.
expect_watch() {
  local name=$1 seconds=$2 planned=${3:-$2}
  expect_clean_exit "$name"
  local head="$BANNER
çekirdek pid $CORE_PID, $NCPU işlemci, $planned saniye.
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
  local verdict allowed=()
  mapfile -d '' -t allowed < <(verdicts "$peak" "$busy")
  verdict=${allowed[0]}
  for v in "${allowed[@]}"; do [[ $REST == *"$v" ]] && verdict=$v; done
  expect_eq "$name: summary (figures ${PERCENTS[*]})" "$REST" "${BLANK}en yoğun saniye: $peak% (bir işlemcinin yüzdesi)
yük altında geçen: $busy/$seconds saniye

$verdict"
  expect_shares "$name" "$OUT/io/ticks"
}

sandbox_up

watch SBX_XRAY_CPU=95 -- - cpu 5
expect_watch "busy core" 5

watch SBX_XRAY_CPU=50 -- - cpu 4
expect_watch "half-busy core" 4

watch SBX_XRAY_CPU=0 -- - cpu 3 ignored
expect_watch "idle core" 3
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

# A crashed core that nobody reaped sorts before the live one: the live one is found.
watch SBX_XRAY_CPU=0 -- zombie cpu 3
expect_watch "crashed core before the live one" 3
watch -- zombie
expect_clean_exit "crashed core before the live one: full report"
expect_eq "crashed core before the live one: section 2 finds the live core" "$(section 2 | head -n 1)" \
  "  çalışan xray (pid $CORE_PID): SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt"

# Ctrl-C during the speed test: the seconds measured so far are the summary.
watch SBX_XRAY_CPU=0 -- int:3 cpu 10
frames=$(printf '%s' "$STDOUT" | tr '\r' '\n' | grep -c '%  ')
# The signal lands in the fourth second's sleep, or just after it on a busy machine.
check "interrupted watch: stopped after the third second ($frames)" test "$frames" -ge 3 -a "$frames" -le 4
expect_watch "interrupted watch" "$frames" 10
# SIGTERM before the first second: the line blanked, no summary.
watch SBX_XRAY_CPU=0 -- term:0 cpu 10
expect_clean_exit "terminated watch"
expect_eq "terminated watch: blank line, no summary" "$STDOUT" "$BANNER
çekirdek pid $CORE_PID, $NCPU işlemci, 10 saniye.
Hız testini istediğin an başlat — en yoğun saniye yakalanacak.

$BLANK"

# Confined to one processor (taskset -c 0), the tool still counts every
# processor, and each second's share agrees with the core's own ticks:
# confinement changes where the tool runs, not the core's share.
if [ "$NCPU" -lt 2 ]; then
  log "confined watch left out: this machine has one processor, so confinement changes nothing"
else
  saved_runner=$RUNNER
  RUNNER="taskset -c 0 $RUNNER"
  watch SBX_XRAY_CPU=70 -- - cpu 3
  RUNNER=$saved_runner
  expect_watch "confined to processor 0" 3
fi

# One descriptor free (ulimit -n 4: standard input, output and error hold the
# other three): the watch reads one statistics file at a time and so still
# measures the core's share. (qemu-user holds descriptors of its own: this is
# for the files that run without an emulator.)
if [ -z "$RUNNER" ]; then
  printf '#!/bin/sh\nulimit -n 4 || exit 99\nexec "$@"\n' >"$FX/sbx/one_descriptor.sh"
  chmod +x "$FX/sbx/one_descriptor.sh"
  RUNNER=/sbx/one_descriptor.sh
  watch SBX_XRAY_CPU=50 -- - cpu 3
  RUNNER=
  expect_watch "one free descriptor (ulimit -n 4)" 3
fi

done_testing
