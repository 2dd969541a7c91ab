#!/bin/bash
# Resolver probes against the standard tools, on the simulated device, in one
# sandbox run: the probes of the report's sections 3 and 7, each run as its own
# process by a small driver built from the project's library (bench/
# probe_driver.cpp: native, and the ARM build under qemu-arm), next to the
# standard tool doing the same exchange:
#   plain DNS to 127.0.0.1:15353, 1.1.1.1:53, 8.8.8.8:53   dig
#   DoT handshake with 1.1.1.1:853 (one.one.one.one)        kdig +tls
#   DoH GET https://1.1.1.1/dns-query?name=...&type=A       curl --http1.1
# Figures per process, start to exit (from wait4): wall time and processor
# time (user+system), min / median / max over ROUNDS interleaved rounds; and
# the probe call alone, timed inside the driver.
#   bash bench/probes.sh NATIVE_BIN ARMHF_BIN   (rows on standard output)
# The drivers are built in the binaries' own CMake build directories.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$dir/.." && pwd)
native=$(readlink -f "$1") armhf=$(readlink -f "$2")
ROUNDS=${BENCH_ROUNDS:-5}
. "$dir/lib.bash"

log() { printf '[bench probes] %s\n' "$*" >&2; }
bench_setup probes

# The driver, built beside each binary from the same configuration.
driver() { # BINARY -> path of the driver built beside it
  local build; build=$(dirname "$1")
  [ -f "$build/CMakeCache.txt" ] || { log "$build is not a CMake build directory"; return 1; }
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" -j2 --target lumo-bench-probe >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; return 1; }
  echo "$build/lumo-bench-probe"
}
log "building the probe drivers"

cp "$(driver "$native")" "$work/bin/probe-native"
cp "$(driver "$armhf")" "$work/bin/probe-armhf"
gcc -O2 -o "$work/bin/rusage" "$dir/rusage.c"

# Inside the device: ROUNDS rounds; in each, every probe by the native
# driver, the ARM driver and the tool, one after another.
cat >"$work/fx/sbx/probes.sh" <<'EOS'
#!/bin/bash
B=/opt/lumo-bench/bin io=/opt/lumo-bench/io
ca=/online/lumo/etc/ca-certificates.crt
measure() { # NAME COMMAND...: wait4 figures to io/NAME, output to io/NAME.out
  local name=$1; shift
  "$B/rusage" "$io/$name" "$@" >>"$io/$name.out" 2>&1 || :
}
for round in $(seq "$1"); do
  for a in 127.0.0.1:15353 1.1.1.1:53 8.8.8.8:53; do
    host=${a%:*} port=${a#*:}
    measure "dns-$a.native" "$B/probe-native" dns "$a"
    measure "dns-$a.armhf" qemu-arm "$B/probe-armhf" dns "$a"
    measure "dns-$a.tool" dig -4 +tries=1 +time=5 "@$host" -p "$port" example.com A
  done
  measure dot.native "$B/probe-native" dot
  measure dot.armhf qemu-arm "$B/probe-armhf" dot
  measure dot.tool kdig +tls "+tls-ca=$ca" +tls-hostname=one.one.one.one +timeout=10 +retry=0 @1.1.1.1 -p 853 example.com A
  measure doh.native "$B/probe-native" doh
  measure doh.armhf qemu-arm "$B/probe-armhf" doh
  measure doh.tool curl -sS -o /dev/null -w '%{http_code}\n' --http1.1 --cacert "$ca" \
    -H 'accept: application/dns-json' 'https://1.1.1.1/dns-query?name=example.com&type=A'
done
EOS
chmod +x "$work/fx/sbx/probes.sh"

bench_sandbox_up
log "$ROUNDS rounds of 5 probes x (native driver, ARM driver under qemu-arm, standard tool)"
bench_in_sandbox $((ROUNDS * 120)) /sbx/probes.sh "$ROUNDS"

row() { local IFS=$'\t'; printf '%s\n' "$*"; }
# failures NAME: a note when some runs did not succeed (exit status, or for
# the tools the answer they printed), else nothing.
failures() {
  local f=$work/io/$1 bad
  bad=$(awk '$4 != 0' "$f" 2>/dev/null | wc -l)
  case $1 in
    dns-*.tool) bad=$((bad + $(count "$f") - $(grep -c 'status: NOERROR' "$f.out" || :))) ;;
    dot.tool) bad=$((bad + $(count "$f") - $(grep -c 'status: NOERROR' "$f.out" || :))) ;;
    doh.tool) bad=$((bad + $(count "$f") - $(grep -cx 200 "$f.out" || :))) ;;
  esac
  if [ "$(count "$f")" != "$ROUNDS" ]; then printf '; only %s of %s runs recorded' "$(count "$f")" "$ROUNDS"
  elif [ "$bad" -gt 0 ]; then printf '; %s of %s runs FAILED' "$bad" "$ROUNDS"; fi
}
what="min-max of $ROUNDS"
for probe in dns-127.0.0.1:15353 dns-1.1.1.1:53 dns-8.8.8.8:53 dot doh; do
  case $probe in
    dns-*) bench="probe: plain DNS ${probe#dns-}"; tool=dig ;;
    dot) bench="probe: DoT handshake 1.1.1.1:853"; tool="kdig +tls" ;;
    doh) bench="probe: DoH 1.1.1.1 (HTTP/1.1, bundle)"; tool="curl --http1.1" ;;
  esac
  for m in wall cpu; do
    col=1 measure="wall ms per process, median ($what)"
    [ $m = cpu ] && col=2 measure="user+sys CPU ms per process, median ($what)"
    toolMedian=$(median "$work/io/$probe.tool" $col 1000)
    for arch in native armhf; do
      f=$work/io/$probe.$arch label="native driver"
      [ $arch = armhf ] && label="ARM driver (qemu-arm)"
      inner=$(grep -v FAILED "$f.out" | summary /dev/stdin $col 1000 2)
      row "$bench" "$measure" "$label" "$(summary "$f" $col 1000 2)" \
        "$(ratio "$(median "$f" $col 1000)" "$toolMedian") x $tool; probe call alone $inner$(failures "$probe.$arch")"
    done
    note=
    [ $probe = dot ] && note="; kdig also sends one query over the connection, the probe only handshakes"
    row "$bench" "$measure" "$tool" "$(summary "$work/io/$probe.tool" $col 1000 2)" "reference$note$(failures "$probe.tool")"
  done
done
row "machine load during probes (1-min average, start / end)" "-" "-" "$load0 / $(cut -d' ' -f1 /proc/loadavg)" \
  "$(nproc) processors shared with other work: figures are noisy"
