#!/bin/bash
# Randomness on a kernel without getrandom (SBX_KERNEL=3.10: it answers
# ENOSYS) whose /dev/random never becomes readable (a FIFO without a writer
# in its place, as a headless device just after boot): the full report ends
# with every line, as on a normal kernel, within its usual time, and leaves
# nothing behind, System V IPC objects included. Then /dev/urandom a FIFO
# too: still no hang; the TLS probes succeed or fail by what else the device
# offers (a hardware generator, /dev/hwrng). Not for ARM files: qemu-user
# itself would wait on that FIFO before the program starts.
APPLIES_TO="armhf arm64 x86_64"  # the test build links the system's OpenSSL, which waits
source "$(dirname "$0")/lib.sh"

LOADED='  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)'
DOT_OK_RE='^  DoT 1\.1\.1\.1:853              el sıkışma tamam \(TLS_[A-Z0-9_]+\)$'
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

# Neither /dev/random nor /dev/urandom usable: nothing waits.
if [ -z "$RUNNER" ]; then
  SBX_EXTRA_BINDS="$OUT/random:/dev/random $OUT/urandom:/dev/urandom" \
    lumo SBX_KERNEL=3.10 SBX_CHANGES="$OUT/changes" SBX_TIMEOUT=60 --
  complete "/dev/urandom a FIFO too"
  printf '%s\n' "--- section 3 with /dev/urandom a FIFO ($( [ -e /dev/hwrng ] && echo "/dev/hwrng present" || echo "no /dev/hwrng")) ---" \
    "$(section 3)" "---"
  check "/dev/urandom a FIFO too: one line for each probe" test "$(section 3 | grep -c '^  Do[HT] ')" -ge 3
  changes "/dev/urandom a FIFO too"
fi

# No randomness at all, /dev/hwrng a FIFO as well: the DoT lines say why no
# TLS context could be made, in OpenSSL's words.
if [ -z "$RUNNER" ]; then
  mkfifo "$OUT/hwrng"
  SBX_EXTRA_BINDS="$OUT/random:/dev/random $OUT/urandom:/dev/urandom $OUT/hwrng:/dev/hwrng" \
    lumo SBX_KERNEL=3.10 SBX_TIMEOUT=60 --
  complete "no randomness at all"
  printf '%s\n' "--- section 3 without randomness ---" "$(section 3)" "---"
  check "no randomness at all: both DoT lines give OpenSSL's reason" \
    test "$(section 3 | grep -cE '^  DoT .* HATA tls: cannot create a context: [^ —]')" = 2
fi

done_testing
