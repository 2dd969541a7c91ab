#!/bin/bash
# Runs the end-to-end tests that apply to each given binary (several at a
# time, each test in its own sandbox) and prints one summary line.
#   tests/e2e/run.sh BINARY[:TEST_NAME,...]... [-- TEST_NAME...]
# A test applies to the kinds of binary its APPLIES_TO line names
# (binary_kind.bash). A binary followed by ":" and test names runs only those
# tests, each of which must apply to it; the names after "--" narrow every
# binary's tests. A test that runs no check counts as failed, and so does a
# run that schedules none. E2E_JOBS (default 4) tests run at a time.
set -uo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
. "$dir/binary_kind.bash"
bins=() only=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do bins+=("$1"); shift; done
[ "${1:-}" = -- ] && { shift; only=("$@"); }
# Every test declares the binaries it applies to.
for t in "$dir"/*_test.sh; do
  [ -n "$(applies_to "$t")" ] || { echo "$(basename "$t") has no APPLIES_TO line" >&2; exit 2; }
done
# tests KIND NAMES: the test scripts to run for a binary of KIND, of NAMES
# (comma-separated; empty: all that apply), narrowed by the names after "--".
tests() {
  local t name
  for t in "$dir"/*_test.sh; do
    name=$(basename "$t" _test.sh)
    applies "$(applies_to "$t")" "$1" || continue
    if [ -n "$2" ] && [[ ",$2," != *",$name,"* ]]; then continue; fi
    if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
    echo "$t"
  done
}
for entry in "${bins[@]}"; do
  b=${entry%%:*}
  [ -e "$b" ] || { echo "no such binary: $b" >&2; exit 2; }
  [ "$b" = "$entry" ] && continue
  kind=$(binary_kind "$b")
  for name in $(tr ',' ' ' <<<"${entry#*:}"); do
    t=$dir/${name}_test.sh
    [ -f "$t" ] || { echo "no such test: $name" >&2; exit 2; }
    applies "$(applies_to "$t")" "$kind" \
      || { echo "test $name does not apply to $b ($kind); it applies to: $(applies_to "$t")" >&2; exit 2; }
  done
done
logs=$(mktemp -d /tmp/lumo-e2e-logs.XXXXXX)
start=$(date +%s)
# The (binary, test) runs, the binaries taken in turn so that the long ARM runs
# spread over the whole time, run E2E_JOBS at a time (each in its own sandbox;
# most of a test's time is waiting on time limits and the emulator).
jobs=$logs/jobs
: >"$jobs"
lists=()
for entry in "${bins[@]}"; do
  b=${entry%%:*} names=
  [ "$b" != "$entry" ] && names=${entry#*:}
  list=$logs/list.${#lists[@]}
  tests "$(binary_kind "$b")" "$names" | sed "s|^|$b\t|" >"$list"
  lists+=("$list")
done
[ ${#lists[@]} -gt 0 ] && paste -d '\n' "${lists[@]}" | sed '/^$/d' >"$jobs"
scheduled=$(wc -l <"$jobs")
# run_one BINARY TEST: one test's log in $logs.
run_one() {
  local b=$1 t=$2 log t0
  log=$logs/$(basename "$b")-$(basename "$(dirname "$b")")-$(basename "$t" .sh).log
  t0=$(date +%s)
  timeout --kill-after=10 900 bash "$t" "$b" >"$log" 2>&1
  echo "exit=$? seconds=$(( $(date +%s) - t0 ))" >>"$log"
}
export -f run_one
export logs
tr '\t' '\n' <"$jobs" | xargs -d '\n' -n 2 -P "${E2E_JOBS:-4}" bash -c 'run_one "$1" "$2"' _
passed=0 failed=0
[ "$scheduled" -gt 0 ] || { echo "no test applies to the binaries and names given"; failed=1; }
for log in "$logs"/*.log; do
  [ -e "$log" ] || continue
  p=$(grep -c '^PASS: ' "$log") f=$(grep -c '^FAIL: ' "$log")
  passed=$((passed + p)); failed=$((failed + f))
  status=$(tail -n 1 "$log")
  echo "== $(basename "$log" .log): $p passed, $f failed ($status)"
  grep -A60 '^FAIL: ' "$log" | grep -vE '^(PASS: |--$)' | head -80
  if [ "$f" = 0 ] && [ "$p" = 0 ]; then
    failed=$((failed + 1))
    echo "   ran no check:"; tail -n 20 "$log" | sed 's/^/   /'
  elif [ "$f" = 0 ] && [[ $status != exit=0* ]]; then
    failed=$((failed + 1))
    echo "   test script did not finish cleanly:"; tail -n 20 "$log" | sed 's/^/   /'
  fi
done
rm -rf "$logs"
echo "end-to-end: $(( $(date +%s) - start )) s"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
