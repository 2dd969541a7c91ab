#!/bin/bash
# The full report on two simulated devices: the demo's (tools/fixtures/demo-
# fixtures.sh: one root, the sandbox's CA) and one with a real trust store
# (Debian's ca-certificates bundle plus the sandbox CA as the core's bundle
# and as the system bundle, /etc/ssl/certs laid out as Debian does), each
# with the commands the report runs (netstat, iptables, ip6tables) included
# and hidden from PATH, so that only lumo-diag is measured. 192.0.2.53 is
# silent, so the fourth DNS row waits its 5 s. Binaries: the static x86-64
# release file, the dynamically linked test build and the ARM binary under
# qemu-arm, beside an empty static ARM program under qemu (qemu's floor).
# ROUNDS rounds (default 10), every combination interleaved within each
# round: wall time and the part of it above that 5 s wait, processor time
# (user+system, with the commands it runs) and peak resident set (from
# wait4: the largest of the process and those commands). What the real
# store costs beyond the demo device, lumo-diag alone, against its target.
# qemu-arm emulates a Cortex-A7 (bench/lib.bash). For the ARM binaries also
# the guest instructions they execute (all threads, commands hidden; a qemu
# plugin, bench/count_insns.c), a figure that depends on neither the host
# nor its load.
#   bash bench/report.sh NATIVE_BIN ARMHF_BIN STATIC_BIN   (rows on standard output)
# BENCH_BEFORE=DIR: also the release files of an earlier build
# (DIR/lumo-diag-*-linux-x86_64 and -armv7, e.g. another commit's dist/), with
# the ratio of processor times, the machine's speed cancelling out.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$dir/.." && pwd)
native=$(readlink -f "$1") armhf=$(readlink -f "$2") static=$(readlink -f "$3")
ROUNDS=${BENCH_ROUNDS:-10}
WAIT_US=5000000   # what the fourth DNS row waits for a reply that never comes
. "$dir/lib.bash"

log() { printf '[bench report] %s\n' "$*" >&2; }
export SBX_192=timeout
bench_setup report
bash "$root/tools/fixtures/demo-fixtures.sh" "$work/fx" 2>>"$work/fixtures.log" || { cat "$work/fixtures.log" >&2; exit 1; }
gcc -O2 -o "$work/bin/rusage" "$dir/rusage.c"
gcc -O2 -shared -fPIC -o "$work/bin/count_insns.so" "$dir/count_insns.c"
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
arm-linux-gnueabihf-gcc -O2 -static -s -o "$work/bin/empty-armhf" "$work/empty.c"
cp "$native" "$work/bin/native"
cp "$armhf" "$work/bin/armhf"
cp "$static" "$work/bin/static"
arches="static native armhf"
if [ -n "${BENCH_BEFORE:-}" ]; then
  cp "$(ls "$BENCH_BEFORE"/lumo-diag-*-linux-x86_64)" "$work/bin/before-static"
  cp "$(ls "$BENCH_BEFORE"/lumo-diag-*-linux-armv7)" "$work/bin/before-armhf"
  arches="$arches before-static before-armhf"
fi

# Inside the device: each round puts each trust store in place in turn and
# runs each binary with the commands included and hidden.
cat >"$work/fx/sbx/report.sh" <<'EOS'
#!/bin/bash
B=/opt/lumo-bench/bin io=/opt/lumo-bench/io stores=/opt/lumo-bench/bin/stores
ARCHES=${ARCHES//,/ }
mkdir -p "$stores/demo"
cp -a /etc/ssl/certs "$stores/demo/certs"
cp /online/lumo/etc/ca-certificates.crt "$stores/demo/bundle.crt"
use() {
  rm -rf /etc/ssl/certs
  cp -a "$stores/$1/certs" /etc/ssl/certs
  cp "$stores/$1/bundle.crt" /online/lumo/etc/ca-certificates.crt
}
for round in $(seq "$1"); do
  for store in demo real; do
    use "$store"
    for children in included hidden; do
      path=$PATH; [ $children = hidden ] && path=/nonexistent
      for arch in $ARCHES; do
        run=("$B/$arch"); [[ $arch == *armhf ]] && run=(/usr/bin/qemu-arm "$B/$arch")
        PATH=$path "$B/rusage" "$io/$store.$children.$arch" "${run[@]}" >"$io/$store.$children.$arch.out.$round" 2>&1 || :
      done
    done
  done
  "$B/rusage" "$io/empty" qemu-arm "$B/empty-armhf" || :
done
# the ARM binaries' guest instructions, once per device (the count repeats)
for store in demo real; do
  use "$store"
  for arch in $ARCHES; do
    [[ $arch == *armhf ]] || continue
    PATH=/nonexistent /usr/bin/qemu-arm -plugin "$B/count_insns.so,out=$io/$store.insns.$arch" "$B/$arch" >/dev/null 2>&1 || :
  done
done
EOS
chmod +x "$work/fx/sbx/report.sh"

bench_sandbox_up
ca=$SBX_BASE/state-$SBX_ID/pki/ca.pem
real=$work/bin/stores/real
mkdir -p "$real"
cp -a /etc/ssl/certs "$real/certs"
rm -f "$real/certs/ca-certificates.crt"
cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$real/certs/ca-certificates.crt"
cp "$ca" "$real/certs/sandbox-test-ca.pem"
cp "$real/certs/ca-certificates.crt" "$real/bundle.crt"
roots=$(grep -c -- '-----BEGIN CERTIFICATE-----' "$real/bundle.crt")
log "$ROUNDS rounds: 2 devices x 2 (commands included, hidden) x 3 binaries, at least 5 s each"
BENCH_QEMU_CPU="$BENCH_QEMU_CPU ARCHES=${arches// /,}" bench_in_sandbox $((ROUNDS * 20 * 15)) /sbx/report.sh "$ROUNDS"

# health FILE-PREFIX: a note unless every run exited 0 and printed a healthy
# report: both DoH lines 200 OK, the verified handshake, three DNS answers
# and the fourth row silent.
health() {
  local runs=$work/io/$1 bad=0 out
  for out in "$runs.out."*; do
    [ "$(grep -c '  DoH .* 200 OK$' "$out")" = 2 ] && grep -q '  DoT 1.1.1.1:853  *el sıkışma tamam' "$out" &&
      [ "$(grep -c ' 1 cevap, [0-9]* ms$' "$out")" = 3 ] && grep -q 'var olmayan çözümleyici  *192.0.2.53:53  *cevap yok' "$out" &&
      tail -n 1 "$out" | grep -q '^Bitti\.' || bad=$((bad + 1))
  done
  bad=$((bad + $(awk '$4 != 0' "$runs" | wc -l)))
  if [ "$(count "$runs")" != "$ROUNDS" ]; then printf '; only %s of %s runs recorded' "$(count "$runs")" "$ROUNDS"
  elif [ $bad -gt 0 ]; then printf '; %s of %s runs NOT healthy' "$bad" "$ROUNDS"; fi
}
what="median (min-max of $ROUNDS)"
# insns DEVICE BINARY: the guest instructions of that run, in millions.
insns() { awk '{ printf "%.2f\n", $1 / 1e6 }' "$work/io/$1.insns.$2" 2>/dev/null || echo -; }
declare -A label=([static]="x86-64 static (release)" [native]="native (dynamic test build)" [armhf]="armhf (qemu-arm)"
                  [before-static]="x86-64 static, before" [before-armhf]="armhf (qemu-arm), before")
declare -A device=([demo]="demo device (1 root)" [real]="real store ($roots roots)")
for store in demo real; do
  for children in included hidden; do
    bench="full report, ${device[$store]}, commands $children"
    row() { local IFS=$'\t'; printf '%s\n' "$bench	$*"; }
    for arch in $arches; do
      f=$work/io/$store.$children.$arch
      awk -v w=$WAIT_US '{ $1 -= w; print }' "$f" >"$f.above"
      row "wall above the 5 s of DNS row 4, ms, $what" "${label[$arch]}" "$(summary "$f.above" 1 1000 0)" \
        "wall $(summary "$f" 1 1000000 2) s$(health "$store.$children.$arch")"
    done
    for arch in $arches; do
      row "user+sys CPU ms, $what" "${label[$arch]}" "$(summary "$work/io/$store.$children.$arch" 2 1000 1)" \
        "$([ $children = included ] && echo "netstat, iptables, ip6tables included" || echo "lumo-diag alone")"
    done
    for arch in $arches; do
      row "peak RSS MiB, $what" "${label[$arch]}" "$(summary "$work/io/$store.$children.$arch" 3 1024 1)" \
        "largest of the process and the commands it runs"
    done
  done
  bench="full report, ${device[$store]}, commands hidden"
  for arch in $arches; do
    [[ $arch == *armhf ]] || continue
    row "ARM guest instructions, millions" "${label[$arch]}" "$(insns "$store" "$arch")" \
      "qemu plugin, all threads; the same on any host"
  done
done
# What the real store's roots cost beyond the demo device's one root, lumo-diag
# alone: the difference of the medians of processor time.
bench="full report, real store minus demo device, commands hidden"
row() { local IFS=$'\t'; printf '%s\n' "$bench	$*"; }
declare -A extra_target=([static]=6 [armhf]=60)
cpu() { median "$work/io/$1.hidden.$2" 2 1000; }
for arch in $arches; do
  d=$(awk -v a="$(cpu real "$arch")" -v b="$(cpu demo "$arch")" 'BEGIN { printf "%+.1f", a - b }')
  t=${extra_target[$arch]:-}
  if [ -n "$t" ]; then verdict="target <= +$t ms: $(awk -v d="$d" -v t="$t" 'BEGIN { print (d <= t) ? "met" : "NOT met" }')"
  else verdict="reference"; fi
  row "user+sys CPU ms, difference of medians" "${label[$arch]}" "$d" "$verdict"
done
if [ -n "${BENCH_BEFORE:-}" ]; then
  bench="full report, this build against BENCH_BEFORE, commands hidden"
  for store in demo real; do
    for arch in static armhf; do
      r=$(ratio "$(cpu "$store" "$arch")" "$(cpu "$store" "before-$arch")")
      verdict="no loss: <= 1.00, $(awk -v r="$r" 'BEGIN { print (r != "-" && r <= 1.00) ? "met" : "NOT met (or noise: see the instructions)" }')"
      row "user+sys CPU, ratio of medians, ${device[$store]}" "${label[$arch]}" "$r" "$verdict"
    done
    row "ARM guest instructions, ratio, ${device[$store]}" "${label[armhf]}" \
      "$(ratio "$(insns "$store" armhf)" "$(insns "$store" before-armhf)")" "no loss: <= 1.00"
  done
fi
bench="full report"
row "wall ms, $what" "empty static ARM program (qemu-arm)" "$(summary "$work/io/empty" 1 1000 1)" "qemu-arm's floor"
row "user+sys CPU ms, $what" "empty static ARM program (qemu-arm)" "$(summary "$work/io/empty" 2 1000 1)" "qemu-arm's floor"
row "peak RSS MiB, $what" "empty static ARM program (qemu-arm)" "$(summary "$work/io/empty" 3 1024 1)" \
  "qemu-arm's floor: under qemu the resident set is mostly qemu's own"
row "machine load (1-min average, start / end)" "-" "$load0 / $(cut -d' ' -f1 /proc/loadavg)" \
  "$(nproc) processors shared with other work: figures are noisy"
