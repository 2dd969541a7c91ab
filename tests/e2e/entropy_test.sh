#!/bin/bash
# Randomness on a kernel without getrandom (SBX_KERNEL=3.10: it answers
# ENOSYS), where only /dev/random tells when the kernel's pool is ready. The
# report waits for it at most 2 s, then reads /dev/urandom:
#   * /dev/random never ready (a FIFO without a writer in its place, as a
#     headless device just after boot): the full report ends with every
#     line, as on a normal kernel, and leaves nothing behind, System V IPC
#     objects included;
#   * /dev/random ready after a second (the FIFO gets its writer and a byte
#     then): the report was still waiting for it and goes on, every probe
#     succeeding;
#   * no randomness at all (/dev/urandom, /dev/random and /dev/hwrng FIFOs):
#     nothing waits longer, every TLS line fails, the DoH lines with
#     libcurl's words for it, the DoT lines with OpenSSL's reason.
# And on a kernel with getrandom (SBX_KERNEL=5.10) whose pool is not ready
# yet (SBX_POOL: until then getrandom answers EAGAIN without blocking, and
# holds a call that blocks), where the report waits in one blocking
# getrandom, ended by a timer at 2 s:
#   * ready after a second: the held call goes on then, and the report with it;
#   * never ready: the timer interrupts the held call at 2 s, and the report
#     goes on with /dev/urandom, every probe succeeding.
# Not for ARM files where /dev/urandom is a FIFO or the pool is never ready:
# qemu-user itself would wait on it before the program starts.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

HEADINGS='1. ÇEKİRDEĞİN DERLENDİĞİ GO SÜRÜMÜ
2. KÖK SERTİFİKALAR
3. ŞİFRELİ ÇÖZÜMLEYİCİ
4. ÇEKİRDEĞİN YAPILANDIRMASI
5. DİNLENEN PORTLAR
6. GÜVENLİK DUVARI
7. SORGU NEREYE GİDİYOR'

sandbox_up SBX_192=refused
mkfifo "$OUT/random" "$OUT/urandom"

# complete NAME: every heading, four rows in section 7 and the closing line.
complete() {
  expect_clean_exit "$1"
  expect_eq "$1: every section" "$(grep -E '^[1-7]\. ' "$OUT/stdout")" "$HEADINGS"
  check "$1: four rows in section 7" test "$(section 7 | wc -l)" = 4
  check "$1: the closing line" test "$(tail -n 1 "$OUT/stdout")" = "Bitti. Çıktının tamamını gönder."
}

# /dev/random ready: the report leaves no System V IPC object behind (OpenSSL
# 3.0 as released keeps a shared-memory segment, key 0x72, until reboot).
lumo SBX_KERNEL=3.10 SBX_CHANGES="$OUT/changes" SBX_TIMEOUT=60 --
complete "no getrandom"
changes "no getrandom"

start=$(date +%s)
SBX_EXTRA_BINDS="$OUT/random:/dev/random" lumo SBX_KERNEL=3.10 SBX_CHANGES="$OUT/changes" SBX_TIMEOUT=60 --
seconds=$(( $(date +%s) - start ))
complete "no getrandom, /dev/random never ready"
expect_eq "no getrandom, /dev/random never ready: DoH and DoT" "$(section 3 | sed -n 1,3p)" "$LOADED
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK"
check "no getrandom, /dev/random never ready: the verified DoT handshake" grep -qE "$DOT_OK_RE" <(section 3)
changes "no getrandom, /dev/random never ready"
check "no getrandom, /dev/random never ready: within the usual time (${seconds}s)" test "$seconds" -lt 45

# /dev/random ready after a second: a writer opens the FIFO (which waits
# until the report has opened it to wait on it), writes a byte a second
# later and notes whether a reader still had it open then.
mkfifo "$OUT/late"
mkdir -p "$OUT/io"
cat >"$OUT/io/late_pool.sh" <<'EOS'
#!/bin/bash
# Runs the command with a writer that makes /dev/random ready a second after
# the command opened it.
io=/opt/lumo-test/io
( exec 3>/dev/random; echo opened >"$io/late.log"; sleep 1
  if printf x >&3 2>/dev/null; then echo wrote >>"$io/late.log"; else echo "no reader" >>"$io/late.log"; fi
  sleep 5 ) &
"$@"
EOS
chmod +x "$OUT/io/late_pool.sh"
saved_runner=$RUNNER
RUNNER="/opt/lumo-test/io/late_pool.sh $RUNNER"
SBX_EXTRA_BINDS="$OUT/late:/dev/random" lumo SBX_KERNEL=3.10 SBX_TIMEOUT=60 --
RUNNER=$saved_runner
complete "no getrandom, /dev/random ready after a second"
expect_eq "no getrandom, /dev/random ready after a second: the report waited for it" \
  "$(cat "$OUT/io/late.log" 2>/dev/null)" "opened
wrote"
expect_eq "no getrandom, /dev/random ready after a second: DoH and DoT" "$(section 3 | sed -n 1,3p)" "$LOADED
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK"
check "no getrandom, /dev/random ready after a second: the verified DoT handshake" grep -qE "$DOT_OK_RE" <(section 3)

# No randomness at all: /dev/urandom, /dev/random and /dev/hwrng FIFOs that
# never give a byte. The report waits no longer than for the pool, and every
# TLS line fails: DoH as libcurl says it, DoT with OpenSSL's reason.
if [ -z "$RUNNER" ]; then
  mkfifo "$OUT/hwrng"
  start=$(date +%s)
  SBX_EXTRA_BINDS="$OUT/random:/dev/random $OUT/urandom:/dev/urandom $OUT/hwrng:/dev/hwrng" \
    lumo SBX_KERNEL=3.10 SBX_CHANGES="$OUT/changes" SBX_TIMEOUT=60 --
  seconds=$(( $(date +%s) - start ))
  complete "no randomness at all"
  printf '%s\n' "--- section 3 without randomness ---" "$(section 3)" "---"
  expect_eq "no randomness at all: section 3" \
    "$(section 3 | sed -E 's/(context: ).*( — )/\1REASON\2/; t; s/(context: ).*/\1REASON/')" "$LOADED
  DoH adresle (bootstrap yok)      HATA Insufficient randomness
  DoH adıyla                       HATA Insufficient randomness
  DoT 1.1.1.1:853              HATA tls: cannot create a context: REASON
  DoT (doğrulamasız)           HATA tls: cannot create a context: REASON — bağlantının kendisi kurulamıyor"
  check "no randomness at all: the reason is OpenSSL's" grep -q 'DoT 1.1.1.1:853 .*context: .*entropy' <(section 3)
  changes "no randomness at all"
  check "no randomness at all: within the usual time (${seconds}s)" test "$seconds" -lt 45
fi

# A kernel with getrandom whose pool is not ready yet. The launcher's report
# (old_kernel -r) ends with the pool's lines: "pool eagain N", then one
# "pool held AT answered|interrupted AFTER" per blocking call it held.
if [ -z "$RUNNER" ]; then
  for pool in 1000 never; do
    name="getrandom, pool $( [ $pool = never ] && echo 'never ready' || echo 'ready after a second')"
    rm -f "$OUT/io/kernel-report"
    lumo SBX_KERNEL=5.10 SBX_POOL=$pool SBX_KERNEL_REPORT=/opt/lumo-test/io/kernel-report SBX_TIMEOUT=60 --
    complete "$name"
    expect_eq "$name: DoH and DoT" "$(section 3 | sed -n 1,3p)" "$LOADED
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK"
    check "$name: the verified DoT handshake" grep -qE "$DOT_OK_RE" <(section 3)
    held=$(grep '^pool held ' "$OUT/io/kernel-report" 2>/dev/null)
    log "$name: $(tr '\n' '|' <"$OUT/io/kernel-report" 2>/dev/null)"
    check "$name: a non-blocking getrandom was answered EAGAIN first" \
      grep -qE '^pool eagain [1-9]' "$OUT/io/kernel-report"
    if [ $pool = never ]; then
      # Once per run: the calls after it do not block.
      check "$name: one blocking getrandom, interrupted after 2 s ($held)" \
        awk 'END { exit !(NR == 1 && $4 == "interrupted" && $5 >= 1900 && $5 < 3000) }' <<<"$held"
    else
      check "$name: one blocking getrandom, which went on when the pool was ready ($held)" \
        awk 'END { exit !(NR == 1 && $4 == "answered" && $3 + $5 >= 990 && $3 + $5 < 1500) }' <<<"$held"
    fi
  done
fi

done_testing
