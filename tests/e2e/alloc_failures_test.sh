#!/bin/bash
# One allocation fails, at each point of a run in turn: the test build with
# an LD_PRELOAD shim (fail_alloc.c) that makes the N-th allocation of the
# process (malloc, calloc, realloc, ...; operator new, the C library's own and
# OpenSSL's and libcurl's go through them) return NULL. The runs:
#   * probes: one DoH and one DoT probe against a loopback TLS server in the
#     device (lumo-fault-probes, built beside the test build), for every N;
#   * report: the full report on the sandbox's healthy device, and
#   * watch:  cpu 3,
#     for every N up to 200, then a sample spread evenly up to the last
#     allocation of the run with memory enough.
# Every run, one assertion set: exit status 0, nothing on standard error,
# the run's last line (the closing line; for the watch its verdict, or its
# line for the lack of memory), and no line but those of the same run with
# memory enough or lines that name the lack of memory (foreign_lines).
APPLIES_TO="native"
source "$(dirname "$0")/lib.sh"

PROBES=$(dirname "$BIN")/lumo-fault-probes
SAMPLE=${ALLOC_SAMPLE:-100}  # runs spread beyond the first 200, for the report and the watch
[ -x "$PROBES" ] || { fail "lumo-fault-probes beside $BIN (the test build makes it)"; done_testing; exit; }
IO=$OUT/io
mkdir -p "$IO/runs" "$IO/pki"
gcc -shared -fPIC -O2 -Wall -o "$IO/fail_alloc.so" "$E2E_DIR/fail_alloc.c" || fail "build fail_alloc.so"
cp "$PROBES" "$IO/lumo-fault-probes"
# The loopback server's certificate, for 127.0.0.1 and localhost, from a CA of its own.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$IO/pki/ca.key" \
  -out "$IO/pki/ca.pem" -days 30 -subj "/CN=Loopback Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign" >/dev/null 2>&1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$IO/pki/server.key" \
  -out "$IO/pki/server.csr" -subj "/CN=localhost" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$IO/pki/ext.cnf"
openssl x509 -req -in "$IO/pki/server.csr" -CA "$IO/pki/ca.pem" -CAkey "$IO/pki/ca.key" -CAcreateserial \
  -out "$IO/pki/server.pem" -days 30 -extfile "$IO/pki/ext.cnf" >/dev/null 2>&1 || fail "loopback certificate"

# The fourth plain-DNS row gets an answer: a refusal (an ICMP error) would
# be rate-limited by the kernel over hundreds of runs and read as a time-out.
sandbox_up SBX_192=listen

# Inside the device: a run with memory enough of each kind (its allocations
# counted), then the runs with allocation N failing, one after another (two
# reports at once would see each other's sockets in netstat), the watch's a
# few at a time (they mostly sleep). Each run's output, standard error, status and
# count in runs/KIND.N.*; the run's N values in runs/KIND.list.
cat >"$IO/loop.sh" <<'EOS'
#!/bin/bash
io=/opt/lumo-test/io sample=$1
cd "$io" || exit 1
openssl s_server -quiet -www -accept 127.0.0.1:8443 -cert pki/server.pem -key pki/server.key </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do ss -Hltn | grep -q '127.0.0.1:8443 ' && break; sleep 0.05; done
run() {  # KIND N
  local cmd
  case $1 in
    probes) cmd=("$io/lumo-fault-probes" "$io/pki/ca.pem" https://127.0.0.1:8443/dns-query 127.0.0.1 8443 localhost) ;;
    report) cmd=(/opt/lumo-test/lumo-diag) ;;
    watch) cmd=(/opt/lumo-test/lumo-diag cpu 3) ;;
  esac
  timeout 60 env LD_PRELOAD="$io/fail_alloc.so" LUMO_FAIL_ALLOC="$2" LUMO_ALLOC_COUNT="runs/$1.$2.count" \
    "${cmd[@]}" >"runs/$1.$2.out" 2>"runs/$1.$2.err"
  echo $? >"runs/$1.$2.rc"
}
export -f run; export io
for kind in probes report watch; do run $kind 0; done
for kind in probes report watch; do
  last=$(cat "runs/$kind.0.count" 2>/dev/null || echo 0)
  if [ $kind = probes ]; then
    seq 1 "$last"
  else
    seq 1 $((last < 200 ? last : 200))
    [ "$last" -gt 200 ] && awk -v a=200 -v b="$last" -v k="$sample" \
      'BEGIN { for (i = 1; i <= k; i++) print a + int((b - a) * i / k) }'
  fi | sort -nu >"runs/$kind.list"
done
start=$(date +%s)
sed 's/^/probes /' runs/probes.list | xargs -n 2 -P 1 bash -c 'run "$0" "$1"'
sed 's/^/report /' runs/report.list | xargs -n 2 -P 1 bash -c 'run "$0" "$1"'
sed 's/^/watch /' runs/watch.list | xargs -n 2 -P 8 bash -c 'run "$0" "$1"'
echo $(($(date +%s) - start)) >runs/seconds
EOS
chmod +x "$IO/loop.sh"
t0=$(date +%s)
sandbox_exec SBX_BINDS="$BIN:/opt/lumo-test/lumo-diag $IO:/opt/lumo-test/io" SBX_TIMEOUT=3000 -- \
  /opt/lumo-test/io/loop.sh "$SAMPLE"
log "the loop: $(cat "$IO/runs/seconds" 2>/dev/null || echo ?) s of runs, $(($(date +%s) - t0)) s with the sandbox's start"

CLOSING='Bitti. Çıktının tamamını gönder.'
for kind in probes report watch; do
  healthy=$IO/runs/$kind.0
  expect_eq "$kind with memory enough: exit status and standard error" \
    "$(cat "$healthy.rc" 2>/dev/null) $(cat "$healthy.err" 2>/dev/null)" "0 "
  want_last=$(tail -n 1 "$healthy.out" 2>/dev/null)
  [ $kind = watch ] || expect_eq "$kind with memory enough: its last line" "$want_last" "$CLOSING"
  runs=0 bad=0 report=
  while read -r n; do
    runs=$((runs + 1))
    r=$IO/runs/$kind.$n
    why=
    [ "$(cat "$r.rc" 2>/dev/null)" = 0 ] || why+=" status $(cat "$r.rc" 2>/dev/null)"
    [ -s "$r.err" ] && why+=" stderr: $(head -c 200 "$r.err" | tr '\n' '|')"
    last=$(tail -n 1 "$r.out")
    if [ "$last" != "$want_last" ] && ! { [ $kind = watch ] && [[ $last =~ $MEMORY_RE ]]; }; then
      why+=" last line: $(printf '%q' "$last")"
    fi
    foreign=$(foreign_lines "$healthy.out" "$r.out")
    [ -n "$foreign" ] && why+=" lines: $(printf '%q' "$foreign")"
    if [ -n "$why" ]; then
      bad=$((bad + 1))
      [ $bad -le 20 ] && report+="allocation $n:$why"$'\n'
    fi
  done <"$IO/runs/$kind.list"
  allocations=$(cat "$healthy.count" 2>/dev/null || echo ?)
  if [ $runs -gt 0 ] && [ $bad = 0 ]; then
    pass "$kind: $runs runs, each with one of its $allocations allocations failing, end as they must"
  else
    fail "$kind: $runs runs, each with one of its $allocations allocations failing, end as they must ($bad did not)" "$report"
  fi
done

done_testing
