#!/bin/bash
# What the operator's shell may do to the tool: a small stack limit
# (ulimit -s 64), a file-size limit on the file its output goes to, a reader
# that goes away (| head -3, a closed pipe). The report and the watch run
# whole, or end at once when nobody reads any more; the exit status is 0.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

CLOSING='Bitti. Çıktının tamamını gönder.'
sandbox_up SBX_192=refused

FX=$OUT/fx
mkdir -p "$FX/sbx" "$FX/usr/local/bin"
# A 64 KiB stack. qemu-user gives an ARM program's main thread a stack of its
# own choosing: 8 MiB unless told, and never less than 128 KiB (the unit
# tests run the deepest paths on 64 KiB threads under qemu instead). The
# limit itself sizes the threads that the program's libc starts (libcurl's
# resolver), on every architecture.
cat >"$FX/sbx/small_stack.sh" <<'EOS'
#!/bin/sh
ulimit -s 64 || exit 99
export QEMU_STACK_SIZE=65536
exec "$@"
EOS
# cpu 600 | head -3, bounded: the tool's status, and how long it went on
# after head had its three lines (milliseconds) in /opt/lumo-test/io/after-head.
cat >"$FX/sbx/head3.sh" <<'EOS'
#!/bin/bash
io=/opt/lumo-test/io
"$@" | { head -n 3; date +%s%3N >"$io/head-done"; }
status=${PIPESTATUS[0]}
echo $(( $(date +%s%3N) - $(cat "$io/head-done") )) >"$io/after-head"
exit "$status"
EOS
# Standard output a pipe whose reader has already gone.
cat >"$FX/sbx/closed_pipe.pl" <<'EOS'
#!/usr/bin/perl
pipe(my $r, my $w) or die "pipe: $!";
close($r);
open(STDOUT, '>&', $w) or die "dup: $!";
exec { $ARGV[0] } @ARGV or die "exec: $!";
EOS
# A netstat that leaves a mark when it runs.
printf '#!/bin/sh\necho netstat ran >/opt/lumo-test/io/netstat-ran\n' >"$FX/usr/local/bin/netstat"
chmod +x "$FX/sbx/"* "$FX/usr/local/bin/netstat"
runner=$RUNNER

# ------------------------------------------------------------ a small stack
RUNNER="/sbx/small_stack.sh $runner"
lumo SBX_FIXTURES="$FX" --
expect_clean_exit "64 KiB stack, full report"
check "64 KiB stack, full report: all seven sections and the closing line" \
  test "$(grep -cE '^[1-7]\. ' "$OUT/stdout")" = 7 -a "$(tail -n 1 "$OUT/stdout")" = "$CLOSING"
lumo SBX_FIXTURES="$FX" SBX_XRAY_CPU=30 -- cpu 3
expect_clean_exit "64 KiB stack, cpu 3"
check "64 KiB stack, cpu 3: the summary follows three seconds" grep -q '^yük altında geçen: [0-3]/3 saniye$' "$OUT/stdout"

# ------------------------------------------------------------ a file-size limit
# Output to a file that may not grow beyond a limit: the tool is not killed
# (SIGXFSZ), the rest of the output is lost, the report goes on to its end.
RUNNER="prlimit --fsize=2048 $runner"
rm -f "$OUT/io/netstat-ran"
lumo SBX_FIXTURES="$FX" --
expect_clean_exit "file-size limit, full report"
expect_eq "file-size limit, full report: the output up to the limit" "$(stat -c %s "$OUT/stdout")" 2048
check "file-size limit, full report: it went on (netstat ran)" test -e "$OUT/io/netstat-ran"
# The watch's header is about 200 bytes, each second 59 more.
RUNNER="prlimit --fsize=256 $runner"
lumo SBX_FIXTURES="$FX" -- cpu 3
expect_clean_exit "file-size limit, cpu 3"
expect_eq "file-size limit, cpu 3: the output up to the limit" "$(stat -c %s "$OUT/stdout")" 256

# ------------------------------------------------------------ a reader that goes away
RUNNER="/sbx/head3.sh $runner"
lumo SBX_FIXTURES="$FX" SBX_TIMEOUT=60 -- cpu 600
expect_clean_exit "cpu 600 | head -3"
expect_eq "cpu 600 | head -3: the lines head took" "$(head -n 1 "$OUT/stdout"; sed -n 3p "$OUT/stdout")" "$BANNER
Hız testini istediğin an başlat — en yoğun saniye yakalanacak."
# It notices at its next write: the next second's line.
after=$(cat "$OUT/io/after-head" 2>/dev/null)
check "cpu 600 | head -3: ends within about a second of head (${after:-?} ms)" test "${after:-99999}" -lt 2500

RUNNER="/sbx/closed_pipe.pl $runner"
rm -f "$OUT/io/netstat-ran"
lumo SBX_FIXTURES="$FX" --
expect_clean_exit "full report into a closed pipe"
check "full report into a closed pipe: ends at its first line (netstat never ran)" test ! -e "$OUT/io/netstat-ran"
RUNNER=$runner

# ------------------------------------------------------------ little memory
# An address-space limit (ulimit -v) at the smallest size under which the
# static x86-64 file starts at all, and at 4 MiB: allocations fail inside the
# sections, each such section ends with a line that says so, no line blames
# anything else (every line is one of the report with memory enough, or names
# the lack of memory), and the report and the watch run to their ends. (qemu-user maps 4 GiB of guest address
# space and its translation buffer before an ARM file's first instruction:
# under the emulator the limit would be qemu's, not the program's.)
if [ "$ARCH" = x86_64 ]; then
  printf '#!/bin/sh\nulimit -v "$VLIMIT" || exit 99\nexec "$@"\n' >"$FX/sbx/vlimit.sh"
  # The smallest limit in KiB (to 8 KiB) under which the file prints its
  # unknown-mode line: between 1 MiB (it can't even be mapped) and 64 MiB.
  cat >"$FX/sbx/smallest_vlimit.sh" <<'EOS'
#!/bin/sh
starts() { [ "$( (ulimit -v "$1" && exec "$2" probe) 2>/dev/null | sed -n 2p)" = 'bilinmeyen mod "probe"' ]; }
lo=1024 hi=65536
starts "$lo" "$1" && { echo "starts at $lo"; exit 1; }
starts "$hi" "$1" || { echo "not even at $hi"; exit 1; }
while [ $((hi - lo)) -gt 8 ]; do
  mid=$(((lo + hi) / 2))
  if starts "$mid" "$1"; then hi=$mid; else lo=$mid; fi
done
echo "$hi"
EOS
  chmod +x "$FX/sbx/vlimit.sh" "$FX/sbx/smallest_vlimit.sh"
  smallest=$(sandbox_exec SBX_FIXTURES="$FX" SBX_BINDS="$BIN:/opt/lumo-test/lumo-diag" -- \
    /sbx/smallest_vlimit.sh /opt/lumo-test/lumo-diag)
  if [[ $smallest =~ ^[0-9]+$ ]]; then
    pass "little memory: the smallest limit the file starts under: $smallest KiB"
  else
    fail "little memory: the smallest limit the file starts under" "$smallest"
    smallest=4096
  fi
  lumo SBX_FIXTURES="$FX" --
  cp "$OUT/stdout" "$OUT/healthy"
  RUNNER="/sbx/vlimit.sh $runner"
  for kb in $(printf '%s\n' "$smallest" 4096 | sort -nu); do
    lumo SBX_FIXTURES="$FX" SBX_PASSENV="VLIMIT=$kb" --
    expect_clean_exit "$kb KiB, full report"
    expect_frame "$kb KiB, full report: banner, seven sections and the closing line"
    check "$kb KiB, full report: the closing line last" test "$(tail -n 1 "$OUT/stdout")" = "$CLOSING"
    for n in 1 2 3 4 5 6 7; do log "$kb KiB, section $n: $(section "$n" | tail -n 1)"; done
    # (The commands the report runs have the same limit: what they print and
    # how they end, in the lines indented under them, is theirs.)
    expect_eq "$kb KiB, full report: each line as with memory enough, or naming the lack of memory" \
      "$(foreign_lines "$OUT/healthy" "$OUT/stdout" | grep -v '^    ')" ""
    lumo SBX_FIXTURES="$FX" SBX_PASSENV="VLIMIT=$kb" SBX_XRAY_CPU=30 -- cpu 3
    expect_clean_exit "$kb KiB, cpu 3"
    check "$kb KiB, cpu 3: ends with its summary or the out-of-memory line" \
      grep -qE '^yük altında geçen: [0-3]/3 saniye$|HATA cannot allocate memory$' "$OUT/stdout"
  done
  RUNNER=$runner
fi

done_testing
