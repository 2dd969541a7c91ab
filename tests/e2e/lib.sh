# Shared helpers for end-to-end tests. A test script sets APPLIES_TO (the
# kinds of binary it checks, see binary_kind.bash), sources this file, is run
# as `bash NAME_test.sh BINARY`, and runs the binary only inside the device
# sandbox. It prints "PASS: ..." / "FAIL: ..." per check and exits non-zero
# when any check failed or none ran.
set -uo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$E2E_DIR/../.." && pwd)
BIN=$(readlink -f "${1:?usage: $0 BINARY}")
TEST_NAME=$(basename "$0" _test.sh)
# Sandboxes of concurrent tests must not share names.
export SBX_ID=${TEST_NAME:0:6}$$
. "$ROOT/sandbox/lib.bash"
. "$E2E_DIR/binary_kind.bash"
# ARM binaries run under qemu-user (there is no binfmt_misc on the build machines).
# ARCH: armhf, arm64, x86_64 (the static release binary) or native (the
# dynamically linked test build).
RUNNER=$(sandbox_runner "$BIN")
ARCH=$(binary_kind "$BIN")
if ! applies "${APPLIES_TO:-}" "$ARCH"; then
  echo "FAIL: [$ARCH] $TEST_NAME applies to ${APPLIES_TO:-no binary (APPLIES_TO unset)}, not to $ARCH"
  exit 2
fi
OUT=$(mktemp -d "/tmp/lumo-e2e.$TEST_NAME.$ARCH.XXXXXX")
SANDBOX_LOG=$OUT/sandbox.log
PASSED=0 FAILED=0

log() { printf '[%s %s] %s\n' "$TEST_NAME" "$ARCH" "$*"; }

finish() {
  sandbox_down
  rm -rf "$OUT"
}
trap finish EXIT
trap 'exit 130' INT TERM

# QEMU_CPU: the processor that qemu-arm emulates for an ARMv7 file: a
# Cortex-A7, as in the gateways, unless a scenario says otherwise (empty:
# qemu's default, an ARMv8 in 32-bit mode with the AES, SHA and PMULL
# instructions that no ARMv7 has).
QEMU_CPU=cortex-a7

# cpu_env: the prefix that sets QEMU_CPU for the emulator (nothing for other files).
cpu_env() { [ "$ARCH" = armhf ] && [ -n "$QEMU_CPU" ] && echo "/usr/bin/env QEMU_CPU=$QEMU_CPU"; }

# DEVICE_TIME="YYYY-MM-DD hh:mm:ss" (UTC): the device's clock in lumo's runs of an
# ARM file, through libfaketime in the dynamic qemu-user that runs it (a static
# x86-64 file's clock can't be set this way; empty: the real clock).
DEVICE_TIME=
FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1

# lumo [VAR=value ...] -- ARGS...: runs the tool in the sandbox (VAR=value are
# the sandbox's exec knobs: SBX_FIXTURES, SBX_XRAY_ENV, SBX_PASSENV, ...).
# Afterwards $OUT/stdout, $OUT/stderr and $OUT/rc hold what it left; STDOUT
# holds standard output too.
lumo() {
  local knobs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do knobs+=("$1"); shift; done
  shift
  rm -f "$OUT/stdout" "$OUT/stderr" "$OUT/rc" "$OUT/io/stdout" "$OUT/io/stderr" "$OUT/io/rc"
  mkdir -p "$OUT/io"
  local binds="$BIN:/opt/lumo-test/lumo-diag $OUT/io:/opt/lumo-test/io" runner=($(cpu_env) $RUNNER)
  if [ -n "$DEVICE_TIME" ]; then
    [ -n "$RUNNER" ] || { fail "DEVICE_TIME needs an ARM file"; return; }
    runner=(env LD_PRELOAD=$FAKETIME_LIB "FAKETIME=@$DEVICE_TIME" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC "${runner[@]}")
  fi
  sandbox_exec "${knobs[@]}" SBX_BINDS="$binds ${SBX_EXTRA_BINDS:-}" -- /bin/sh -c \
    '"$@" >/opt/lumo-test/io/stdout 2>/opt/lumo-test/io/stderr; echo $? >/opt/lumo-test/io/rc' \
    sh "${runner[@]}" /opt/lumo-test/lumo-diag "$@"
  local rc=$?
  cp "$OUT/io/stdout" "$OUT/stdout" 2>/dev/null || : >"$OUT/stdout"
  cp "$OUT/io/stderr" "$OUT/stderr" 2>/dev/null || : >"$OUT/stderr"
  cp "$OUT/io/rc" "$OUT/rc" 2>/dev/null || echo "sandbox:$rc" >"$OUT/rc"
  STDOUT=$(cat "$OUT/stdout"; echo x); STDOUT=${STDOUT%x}
}

pass() { PASSED=$((PASSED + 1)); echo "PASS: [$ARCH] $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL: [$ARCH] $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /' | head -60; return 0; }

# check NAME COMMAND...: passes when the command succeeds.
check() { local name=$1; shift; if "$@"; then pass "$name"; else fail "$name"; fi; }

# expect_eq NAME GOT WANT: exact byte comparison, with a diff on failure.
expect_eq() {
  if [ "$2" == "$3" ]; then pass "$1"; else
    fail "$1" "$(diff <(printf '%s' "$3" | cat -A) <(printf '%s' "$2" | cat -A) | head -40)"
  fi
}

# expect_clean_exit NAME: exit status 0 and nothing on standard error.
expect_clean_exit() {
  expect_eq "$1: exit status" "$(cat "$OUT/rc")" "0"
  expect_eq "$1: standard error" "$(cat "$OUT/stderr")" ""
}

# section N: the body of report section N (between its rule and the next empty line before a heading).
section() {
  printf '%s' "$STDOUT" | awk -v n="$1" '
    /^[1-7]\. / { cur = substr($0, 1, 1) + 0; skip = 1; next }
    skip == 1 { skip = 0; next }
    cur == n { buf = buf $0 "\n" }
    END { sub(/\n\n$/, "\n", buf); sub(/\nBitti\. Çıktının tamamını gönder\.\n$/, "", buf); printf "%s", buf }'
}

# Section 3's lines (the encrypted resolver), and expect_section3.
LOADED='  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)'
MISSING='  (paket bulunamadı — aşağısı köksüz deneme)'
BY_ADDRESS='  DoH adresle (bootstrap yok)      '
BY_NAME='  DoH adıyla                       '
DOT='  DoT 1.1.1.1:853              '
UNVERIFIED='  DoT (doğrulamasız)           '
DOT_OK_RE='^  DoT 1\.1\.1\.1:853              el sıkışma tamam \(TLS_[A-Z0-9_]+\)$'

# expect_section3 NAME WANT_LINES...: section 3 line by line; a wanted line is
# a glob pattern ("*" for any text), or a regex after "~".
expect_section3() {
  local name=$1; shift
  local got want=() line i=0 ok=1
  got=$(section 3)
  mapfile -t lines <<<"$got"
  if [ "${#lines[@]}" != $# ]; then ok=0; fi
  for want in "$@"; do
    line=${lines[$i]-}
    case $want in
      \~*) [[ $line =~ ${want#\~} ]] || ok=0 ;;
      *) [[ $line == $want ]] || ok=0 ;;
    esac
    i=$((i + 1))
  done
  if [ $ok = 1 ]; then pass "$name"; else fail "$name" "$(printf 'got:\n%s\nwant:\n' "$got"; printf '%s\n' "$@")"; fi
  expect_clean_exit "$name"
}

# changes NAME: passes when the device's writable layers (SBX_CHANGES="$OUT/changes")
# were the same after the run as before.
changes() {
  if [ -s "$OUT/changes.before" ] && cmp -s "$OUT/changes.before" "$OUT/changes.after"; then pass "$1: nothing changed on the device"
  else fail "$1: nothing changed on the device" "$(diff "$OUT/changes.before" "$OUT/changes.after" 2>&1)"; fi
}

# The banner, the first line of every mode.
BANNER='lumo-diag sürüm 5 — modlar: (yok) tam rapor, cpu [saniye] işlemci payı'

# expect_frame NAME: STDOUT's frame lines (banner, "=" rule, the seven headings
# with their "-" rules, the closing line) are those of the full report, in order.
expect_frame() {
  local frame want t
  frame=$(printf '%s' "$STDOUT" | grep -E '^(lumo-diag |=+$|-+$|[1-7]\. |Bitti\.)')
  want="$BANNER
$(printf '=%.0s' {1..60})"
  for t in "1. ÇEKİRDEĞİN DERLENDİĞİ GO SÜRÜMÜ" "2. KÖK SERTİFİKALAR" "3. ŞİFRELİ ÇÖZÜMLEYİCİ" \
    "4. ÇEKİRDEĞİN YAPILANDIRMASI" "5. DİNLENEN PORTLAR" "6. GÜVENLİK DUVARI" "7. SORGU NEREYE GİDİYOR"; do
    want+="
$t
$(printf -- '-%.0s' {1..60})"
  done
  want+="
Bitti. Çıktının tamamını gönder."
  expect_eq "$1" "$frame" "$want"
}

# masked [shares]: STDOUT with what varies from run to run masked: process
# ids, milliseconds, local ports; with "shares", the watch's shares too (its
# figures, bars, peak and busy seconds, and the verdict that follows from them).
masked() {
  local text
  text=$(printf '%s' "$STDOUT" | sed -E '
    s/\(pid [0-9]+\)/(pid N)/g
    s/^çekirdek pid [0-9]+,/çekirdek pid N,/
    s/ [0-9]+ ms/ N ms/g
    s/:[0-9]+->/:P->/g')
  [ "${1:-}" = shares ] || { printf '%s' "$text"; return; }
  printf '%s' "$text" | sed -E '
    s/\r  [ 0-9]{2}[0-9]%  [# ]{50}/\r  N%  BAR/g
    s/en yoğun saniye: [0-9]+%/en yoğun saniye: N%/
    s|^yük altında geçen: [0-9]+/|yük altında geçen: N/|' |
    awk 'verdict { if ($0 != "") print "(karar)"; exit } { print } /^yük altında geçen: / { getline; print; verdict = 1 }'
}

# What a line says when memory ran out: the report's memory line, or the
# system's reason for a thread that could not start.
MEMORY_RE='cannot allocate memory$|thread failed to start: resource temporarily unavailable$'

# foreign_lines HEALTHY GOT: the lines of the file GOT that are neither among
# those of the file HEALTHY (a run with memory enough; both masked as masked
# does, with its shares, the suite a handshake settled on and netstat's queue
# lengths) nor name the lack of memory (MEMORY_RE): what a run under too
# little memory must not print.
foreign_lines() {
  local mask='s/\(pid [0-9]+\)/(pid N)/g; s/^çekirdek pid [0-9]+,/çekirdek pid N,/; s/ [0-9]+ ms/ N ms/g
    s/:[0-9]+->/:P->/g; s/ \(TLS_[A-Z0-9_]+\)$/ (SUITE)/; s/^    (tcp|udp)(6?) +[0-9]+ +[0-9]+ /    \1\2 N N /
    s/\r  [ 0-9]{2}[0-9]%  [# ]{50}/\r  N%  BAR/g
    s/en yoğun saniye: [0-9]+%/en yoğun saniye: N%/; s|^yük altında geçen: [0-9]+/|yük altında geçen: N/|'
  awk 'NR == FNR { known[$0] = 1; next } !($0 in known) && $0 !~ re' re="$MEMORY_RE" \
    <(sed -E "$mask" "$1") <(sed -E "$mask" "$2")
}

# missing PROGRAM: the report's line for a command found nowhere in PATH.
missing() { printf '    HATA exec: "%s": executable file not found in $PATH' "$1"; }

# tick_witness: builds tick_witness.c (static: it runs on the bare device too)
# into $OUT once; prints its path. A test binds it into the device and runs
# the CPU watch under it (see the file's head).
tick_witness() {
  [ -x "$OUT/tick_witness" ] || gcc -O2 -static -o "$OUT/tick_witness" "$E2E_DIR/tick_witness.c" || return 1
  echo "$OUT/tick_witness"
}

# How far a second's figure of the watch may lie from the share the test reads
# itself, in points of one processor: both read the same counters, a few
# milliseconds apart (the witness wakes after the watch wrote), and the
# counters move in whole ticks.
SHARE_TOLERANCE=5

# expect_shares NAME TICKS: every second of the watch in STDOUT (its progress
# frames) shows, within SHARE_TOLERANCE points, the share that the fake core's
# own ticks give over the same second, as tick_witness noted them in TICKS at
# the end of each frame (the last frame may come in one piece with the
# summary, written right after it). The first second is left out: the watch
# takes its first sample after it has printed its header, once it has opened
# its files, which under qemu-user may take a good part of a second. A second
# whose ends the witness did not see on their own (it woke too late) is left
# out too; at least one is compared.
expect_shares() {
  local name=$1 ticks=$2
  local LC_ALL=C  # offsets in bytes, as the witness counts them
  local ncpu re=$'^\r  *([0-9]+)%  #* *' frame head rest offset b p t
  local -A at=()
  local ends=()
  ncpu=$(printf '%s' "$STDOUT" | sed -n 's/^çekirdek pid [0-9]*, \([0-9]*\) işlemci, .*/\1/p')
  [ -n "$ncpu" ] || { fail "$name: shares (no header)"; return; }
  while read -r b p t; do at[$b]="$p $t"; ends+=("$b"); done <"$ticks"
  head=${STDOUT%%$'\r'*}
  offset=${#head} rest=${STDOUT:${#head}}
  local previous= second=0 compared=0 bad=0 table="" current figure share
  while [[ $rest =~ $re ]]; do
    frame=${BASH_REMATCH[0]} figure=${BASH_REMATCH[1]}
    rest=${rest:${#frame}} offset=$((offset + ${#frame})) second=$((second + 1))
    current=${at[$offset]-}
    if [ -z "$current" ] && ! [[ $rest =~ $re ]]; then
      for b in "${ends[@]}"; do [ "$b" -gt "$offset" ] && { current=${at[$b]}; break; }; done
    fi
    if [ -n "$previous" ] && [ -n "$current" ]; then
      set -- $previous $current
      # hundredths of a point: processors x process ticks / total ticks x 100
      share=0
      [ $(($4 - $2)) -gt 0 ] && share=$(( ncpu * ($3 - $1) * 10000 / ($4 - $2) ))
      table+="second $second: watch $figure%, ticks $((share / 100)).$(printf '%02d' $((share % 100)))%"$'\n'
      compared=$((compared + 1))
      if [ $((figure * 100 - share)) -gt $((SHARE_TOLERANCE * 100)) ] || [ $((share - figure * 100)) -gt $((SHARE_TOLERANCE * 100)) ]; then
        bad=$((bad + 1))
      fi
    elif [ $second = 1 ]; then
      table+="second 1: watch $figure%, not compared"$'\n'
    else
      table+="second $second: watch $figure%, not seen on its own"$'\n'
    fi
    previous=$current
  done
  if [ $compared -gt 0 ] && [ $bad = 0 ]; then
    pass "$name: each second's share as the core's ticks give it ($compared compared)"
    printf '%s' "$table" | sed 's/^/    /'
  else
    fail "$name: each second's share as the core's ticks give it ($compared compared)" "$table"
  fi
}

# done_testing: the summary line; fails when a check failed or none ran.
done_testing() {
  [ $((PASSED + FAILED)) -gt 0 ] || fail "$TEST_NAME ran no check"
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" = 0 ]
}
