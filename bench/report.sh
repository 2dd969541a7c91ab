#!/bin/bash
# The full report on a healthy simulated device (the demo's: tools/demo-
# fixtures.sh, 192.0.2.53 silent so that the fourth DNS row waits its 5 s):
# the static x86-64 release binary, the dynamically linked test build and the
# ARM binary under qemu-arm, ROUNDS runs each, interleaved:
# wall time and the part of it above that 5 s wait, processor time (user+
# system, the commands the report runs included) and peak resident set (from
# wait4: the largest of the process and those commands). Under qemu-arm the
# resident set is mostly qemu's own: an empty static ARM program is measured
# beside it.
#   bash bench/report.sh NATIVE_BIN ARMHF_BIN STATIC_BIN   (rows on standard output)
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$dir/.." && pwd)
native=$(readlink -f "$1") armhf=$(readlink -f "$2") static=$(readlink -f "$3")
ROUNDS=${BENCH_ROUNDS:-5}
WAIT_US=5000000   # what the fourth DNS row waits for a reply that never comes
. "$dir/lib.bash"

log() { printf '[bench report] %s\n' "$*" >&2; }
export SBX_192=timeout
bench_setup report
bash "$root/tools/demo-fixtures.sh" "$work/fx" 2>>"$work/fixtures.log" || { cat "$work/fixtures.log" >&2; exit 1; }
gcc -O2 -o "$work/bin/rusage" "$dir/rusage.c"
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
arm-linux-gnueabihf-gcc -O2 -static -s -o "$work/bin/empty-armhf" "$work/empty.c"
cp "$native" "$work/bin/native"
cp "$armhf" "$work/bin/armhf"
cp "$static" "$work/bin/static"

cat >"$work/fx/sbx/report.sh" <<'EOS'
#!/bin/bash
B=/opt/lumo-bench/bin io=/opt/lumo-bench/io
for round in $(seq "$1"); do
  "$B/rusage" "$io/static" "$B/static" >"$io/static.out.$round" 2>&1 || :
  "$B/rusage" "$io/native" "$B/native" >"$io/native.out.$round" 2>&1 || :
  "$B/rusage" "$io/armhf" qemu-arm "$B/armhf" >"$io/armhf.out.$round" 2>&1 || :
  "$B/rusage" "$io/empty" qemu-arm "$B/empty-armhf" || :
done
EOS
chmod +x "$work/fx/sbx/report.sh"

bench_sandbox_up
log "$ROUNDS full reports each, static x86-64, native and ARM under qemu-arm (at least 5 s each)"
bench_in_sandbox $((ROUNDS * 90)) /sbx/report.sh "$ROUNDS"

# health ARCH: a note unless every run exited 0 and printed a healthy report:
# both DoH lines 200 OK, the verified handshake, three DNS answers and the
# fourth row silent.
health() {
  local arch=$1 bad=0 out
  for out in "$work/io/$arch.out."*; do
    [ "$(grep -c '  DoH .* 200 OK$' "$out")" = 2 ] && grep -q '  DoT 1.1.1.1:853  *el sıkışma tamam' "$out" &&
      [ "$(grep -c ' 1 cevap, [0-9]* ms$' "$out")" = 3 ] && grep -q 'var olmayan çözümleyici  *192.0.2.53:53  *cevap yok' "$out" &&
      tail -n 1 "$out" | grep -q '^Bitti\.' || bad=$((bad + 1))
  done
  bad=$((bad + $(awk '$4 != 0' "$work/io/$arch" | wc -l)))
  if [ "$(count "$work/io/$arch")" != "$ROUNDS" ]; then printf '; only %s of %s runs recorded' "$(count "$work/io/$arch")" "$ROUNDS"
  elif [ $bad -gt 0 ]; then printf '; %s of %s runs NOT healthy' "$bad" "$ROUNDS"; fi
}
row() { local IFS=$'\t'; printf '%s\n' "full report, healthy device	$*"; }
for arch in static native armhf; do
  awk -v w=$WAIT_US '{ $1 -= w; print }' "$work/io/$arch" >"$work/io/$arch.above"
done
what="median (min-max of $ROUNDS)"
declare -A label=([static]="x86-64 static (release)" [native]="native (dynamic test build)" [armhf]="armhf (qemu-arm)")
for arch in static native armhf; do
  row "wall s, $what" "${label[$arch]}" "$(summary "$work/io/$arch" 1 1000000 2)" "healthy device$(health "$arch")"
done
for arch in static native armhf; do
  row "wall above the 5 s of DNS row 4, ms, $what" "${label[$arch]}" "$(summary "$work/io/$arch.above" 1 1000 0)" \
    "192.0.2.53 silent: row 4 waits 5 s for nothing"
done
row "wall ms, $what" "empty static ARM program (qemu-arm)" "$(summary "$work/io/empty" 1 1000 1)" "qemu-arm's floor"
for arch in static native armhf; do
  row "user+sys CPU ms, $what" "${label[$arch]}" "$(summary "$work/io/$arch" 2 1000 1)" \
    "netstat, iptables, ip6tables it runs included"
done
row "user+sys CPU ms, $what" "empty static ARM program (qemu-arm)" "$(summary "$work/io/empty" 2 1000 1)" "qemu-arm's floor"
for arch in static native armhf; do
  row "peak RSS MiB, $what" "${label[$arch]}" "$(summary "$work/io/$arch" 3 1024 1)" \
    "largest of the process and the commands it runs"
done
row "peak RSS MiB, $what" "empty static ARM program (qemu-arm)" "$(summary "$work/io/empty" 3 1024 1)" \
  "qemu-arm's floor: under qemu the resident set is mostly qemu's own"
row "machine load (1-min average, start / end)" "-" "$load0 / $(cut -d' ' -f1 /proc/loadavg)" \
  "$(nproc) processors shared with other work: figures are noisy"
