#!/bin/bash
# Runs every end-to-end test against each given binary (the binaries' runs go
# in parallel, each test in its own sandbox) and prints one summary line.
#   tests/e2e/run.sh BINARY[:TEST_NAME,...]... [-- TEST_NAME...]
# A binary followed by ":" and test names runs only those tests; the names
# after "--" narrow every binary's tests.
set -uo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
bins=() only=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do bins+=("$1"); shift; done
[ "${1:-}" = -- ] && { shift; only=("$@"); }
# tests NAMES: the test scripts to run, of NAMES (comma-separated; empty: all),
# narrowed by the names after "--".
tests() {
  local t name
  for t in "$dir"/*_test.sh; do
    name=$(basename "$t" _test.sh)
    if [ -n "$1" ] && [[ ",$1," != *",$name,"* ]]; then continue; fi
    if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
    echo "$t"
  done
}
for entry in "${bins[@]}"; do
  b=${entry%%:*}
  [ -e "$b" ] || { echo "no such binary: $b" >&2; exit 2; }
  [ "$b" = "$entry" ] && continue
  for name in $(tr ',' ' ' <<<"${entry#*:}"); do
    [ -f "$dir/${name}_test.sh" ] || { echo "no such test: $name" >&2; exit 2; }
  done
done
logs=$(mktemp -d /tmp/lumo-e2e-logs.XXXXXX)
start=$(date +%s)
for entry in "${bins[@]}"; do
  b=${entry%%:*} names=
  [ "$b" != "$entry" ] && names=${entry#*:}
  mapfile -t tests < <(tests "$names")
  (
    for t in "${tests[@]}"; do
      log=$logs/$(basename "$b")-$(basename "$(dirname "$b")")-$(basename "$t" .sh).log
      t0=$(date +%s)
      timeout --kill-after=10 900 bash "$t" "$b" >"$log" 2>&1
      echo "exit=$? seconds=$(( $(date +%s) - t0 ))" >>"$log"
    done
  ) &
done
wait
passed=0 failed=0 broken=0
for log in "$logs"/*.log; do
  p=$(grep -c '^PASS: ' "$log") f=$(grep -c '^FAIL: ' "$log")
  passed=$((passed + p)); failed=$((failed + f))
  status=$(tail -n 1 "$log")
  echo "== $(basename "$log" .log): $p passed, $f failed ($status)"
  grep -A60 '^FAIL: ' "$log" | grep -vE '^(PASS: |--$)' | head -80
  if [ "$f" = 0 ] && [[ $status != exit=0* ]]; then
    broken=$((broken + 1)); failed=$((failed + 1))
    echo "   test script did not finish cleanly:"; tail -n 20 "$log" | sed 's/^/   /'
  fi
done
rm -rf "$logs"
echo "end-to-end: $(( $(date +%s) - start )) s"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
