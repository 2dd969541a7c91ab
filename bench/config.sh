#!/bin/bash
# The configuration section with a large core configuration: the full report
# on the demo device (tools/fixtures/demo-fixtures.sh) and on the same device with a
# 35 MB /tmp/lumo/xray.json of 1.75 million lines (a generated list of users,
# each with a credential), natively and the ARM binary under qemu-arm, ROUNDS
# runs each, interleaved: peak resident set (from wait4: the largest of the
# process and the commands it runs), wall and processor time. The target: the
# large configuration costs no more than 4 MiB over the demo device's figure.
# Every run is checked: exit status 0, the closing line, section 4 with one
# line per line of the file, and no credential of either file in the output.
#   bash bench/config.sh NATIVE_BIN ARMHF_BIN   (rows on standard output)
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$dir/.." && pwd)
native=$(readlink -f "$1") armhf=$(readlink -f "$2")
ROUNDS=${BENCH_ROUNDS:-3}
LINES=1750000
TARGET_MIB=4
. "$dir/lib.bash"

log() { printf '[bench config] %s\n' "$*" >&2; }
bench_setup config
bash "$root/tools/fixtures/demo-fixtures.sh" "$work/fx" 2>>"$work/fixtures.log" || { cat "$work/fixtures.log" >&2; exit 1; }
gcc -O2 -o "$work/bin/rusage" "$dir/rusage.c"
cp "$native" "$work/bin/native"
cp "$armhf" "$work/bin/armhf"
cp "$work/fx/tmp/lumo/xray.json" "$work/io/demo.json"

# The large configuration: a VLESS inbound whose clients take 4 lines of 80
# bytes each, between a header of 3 lines and a footer of 5.
awk -v lines=$LINES 'BEGIN {
  print "{\"log\": {\"loglevel\": \"warning\"},"
  print "\"inbounds\": [{\"port\": 443, \"protocol\": \"vless\", \"settings\": {"
  print "\"clients\": ["
  n = int((lines - 8) / 4)
  for (i = 0; i < n; i++) {
    printf "{\"id\": \"%08x-7e62-4138-9fd3-098a63964b6b\",\n\"level\": 10,\n\"email\": \"u%04d\"\n%s\n", i, i % 10000, i < n - 1 ? "}," : "} "
  }
  print "],"
  print "\"decryption\": \"none\"}}],"
  print "\"outbounds\": [{\"protocol\": \"freedom\"},"
  print "{\"protocol\": \"blackhole\", \"tag\": \"block\"}]"
  print "}"
}' >"$work/io/large.json"
large_bytes=$(stat -c %s "$work/io/large.json") large_lines=$(wc -l <"$work/io/large.json")

cat >"$work/fx/sbx/config.sh" <<'EOS'
#!/bin/bash
# config.sh ROUNDS: each round the demo configuration, then the large one,
# natively and under qemu-arm; a check line per run in io/TAG.check.
B=/opt/lumo-bench/bin io=/opt/lumo-bench/io
check() {
  local lines leaked
  lines=$(awk '/^4\. /{on = 1; next} /^5\. /{on = 0} on' "$io/out" | grep -c '^    ')
  leaked=$(grep -c -e '-7e62-4138-9fd3-' -e 'correct-horse-battery' -e '6ba85179e30d4fc2' "$io/out")
  printf '%s %s %s\n' "$lines" "$leaked" "$(tail -n 1 "$io/out" | grep -c '^Bitti\.')" >>"$io/$1.check"
}
for round in $(seq "$1"); do
  for cfg in demo large; do
    cp "$io/$cfg.json" /tmp/lumo/xray.json
    "$B/rusage" "$io/native-$cfg" "$B/native" >"$io/out" 2>&1 || :
    check "native-$cfg"
    "$B/rusage" "$io/armhf-$cfg" qemu-arm "$B/armhf" >"$io/out" 2>&1 || :
    check "armhf-$cfg"
  done
done
rm -f "$io/out"
EOS
chmod +x "$work/fx/sbx/config.sh"

bench_sandbox_up
log "$ROUNDS full reports each, demo and $((large_bytes / 1000000)) MB configuration, native and ARM under qemu-arm"
bench_in_sandbox $((ROUNDS * 300)) /sbx/config.sh "$ROUNDS"

# health TAG LINES: a note unless every run exited 0, ended with the closing
# line, showed LINES lines of configuration and no credential.
health() {
  local bad
  bad=$(awk -v want="$2" '$1 != want || $2 != 0 || $3 != 1' "$work/io/$1.check" | wc -l)
  bad=$((bad + $(awk '$4 != 0' "$work/io/$1" | wc -l)))
  if [ "$(count "$work/io/$1")" != "$ROUNDS" ]; then printf '; only %s of %s runs recorded' "$(count "$work/io/$1")" "$ROUNDS"
  elif [ $bad -gt 0 ]; then printf '; %s of %s runs NOT healthy' "$bad" "$ROUNDS"; fi
}
row() { local IFS=$'\t'; printf '%s\n' "configuration section	$*"; }
what="median (min-max of $ROUNDS)"
# A file ending in a line feed shows one line more: the last, of four spaces.
demo_lines=$(($(wc -l <"$work/io/demo.json") + 1))
for arch in native armhf; do
  name=$arch; [ $arch = armhf ] && name="armhf (qemu-arm)"
  demo=$(median "$work/io/$arch-demo" 3 1024) large=$(median "$work/io/$arch-large" 3 1024)
  over=$(awk -v a="$large" -v b="$demo" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%+.1f", a - b }')
  verdict=$(awk -v d="$over" -v t=$TARGET_MIB 'BEGIN { if (d == "-") print "no figure"; else if (d + 0 <= t) print "target met"; else print "target MISSED" }')
  row "peak RSS MiB, demo device, $what" "$name" "$(summary "$work/io/$arch-demo" 3 1024 1)" \
    "demo configuration ($(stat -c %s "$work/io/demo.json") bytes)$(health "$arch-demo" "$demo_lines")"
  row "peak RSS MiB, ${large_bytes} byte configuration, $what" "$name" "$(summary "$work/io/$arch-large" 3 1024 1)" \
    "$large_lines lines; $over MiB over the demo device, target at most +$TARGET_MIB: $verdict$(health "$arch-large" $((large_lines + 1)))"
  row "wall s, $what: demo / large configuration" "$name" \
    "$(summary "$work/io/$arch-demo" 1 1000000 2) / $(summary "$work/io/$arch-large" 1 1000000 2)" "the whole report"
  row "user+sys CPU ms, $what: demo / large configuration" "$name" \
    "$(summary "$work/io/$arch-demo" 2 1000 0) / $(summary "$work/io/$arch-large" 2 1000 0)" \
    "netstat, iptables, ip6tables it runs included"
done
