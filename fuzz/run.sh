#!/bin/bash
# Runs every fuzz target in BUILD_DIR for SECONDS each, on a corpus kept under
# BUILD_DIR/corpus/NAME and seeded from fuzz/seeds/NAME; crash inputs land in
# BUILD_DIR/crashes/NAME. Prints one line per target and a summary line.
#   fuzz/run.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:?usage: run.sh BUILD_DIR SECONDS}
seconds=${2:?usage: run.sh BUILD_DIR SECONDS}
dir=$(cd "$(dirname "$0")" && pwd)
passed=0 failed=0
printf '%-22s %8s %12s %8s %8s  %s\n' target seconds executions cov features result
for bin in "$build"/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  corpus=$build/corpus/$name crashes=$build/crashes/$name
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [ -d "$dir/seeds/$name" ] && seeds=("$dir/seeds/$name")
  log=$build/$name.log
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  execs=$(grep -oP '^stat::number_of_executed_units:\s*\K[0-9]+' "$log" | tail -1)
  cov=$(grep -oP 'cov: \K[0-9]+' "$log" | tail -1)
  ft=$(grep -oP 'ft: \K[0-9]+' "$log" | tail -1)
  if [ $rc = 0 ]; then result=ok; passed=$((passed + 1)); else result="FAILED (exit $rc, see $log)"; failed=$((failed + 1)); fi
  printf '%-22s %8s %12s %8s %8s  %s\n' "$name" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
  [ $rc = 0 ] || grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -8 | sed 's/^/    /'
done
echo "fuzz: $passed passed, $failed failed"
[ $failed = 0 ]
