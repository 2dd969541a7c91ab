#!/bin/bash
# Runs every fuzz target in BUILD_DIR (or only the NAMEs given) for SECONDS
# each, on a corpus kept under BUILD_DIR/corpus/NAME and seeded from
# fuzz/seeds/NAME; crash inputs land in BUILD_DIR/crashes/NAME. FUZZ_JOBS
# targets run at the same time (default 1). Prints one line per target as it
# finishes and a summary line.
#   [FUZZ_JOBS=N] fuzz/run.sh BUILD_DIR SECONDS [NAME...]
set -uo pipefail
build=${1:?usage: run.sh BUILD_DIR SECONDS [NAME...]}
seconds=${2:?usage: run.sh BUILD_DIR SECONDS [NAME...]}
shift 2
jobs=${FUZZ_JOBS:-1}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_JOBS must be a positive number, not '$jobs'"; exit 2; }
dir=$(cd "$(dirname "$0")" && pwd)

bins=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    [ -x "$build/$name" ] || { echo "no fuzz target $build/$name"; exit 2; }
    bins+=("$build/$name")
  done
else
  for bin in "$build"/*_fuzz; do [ -x "$bin" ] && bins+=("$bin"); done
fi

# One target: runs it and writes its table line (and the crash summary on
# failure) to BUILD_DIR/NAME.row; the exit status is the fuzzer's.
run_one() {
  local bin=$1 name corpus crashes log rc execs cov ft result seeds=()
  name=$(basename "$bin")
  corpus=$build/corpus/$name crashes=$build/crashes/$name log=$build/$name.log
  mkdir -p "$corpus" "$crashes"
  [ -d "$dir/seeds/$name" ] && seeds=("$dir/seeds/$name")
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  execs=$(grep -oP '^stat::number_of_executed_units:\s*\K[0-9]+' "$log" | tail -1)
  cov=$(grep -oP 'cov: \K[0-9]+' "$log" | tail -1)
  ft=$(grep -oP 'ft: \K[0-9]+' "$log" | tail -1)
  if [ $rc = 0 ]; then result=ok; else result="FAILED (exit $rc, see $log)"; fi
  {
    printf '%-22s %8s %12s %8s %8s  %s\n' "$name" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
    [ $rc = 0 ] || grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -8 | sed 's/^/    /'
  } >"$build/$name.row"
  return $rc
}

passed=0 failed=0
declare -A running=()  # pid -> target name
# Waits for one running target, prints its line and counts it.
reap() {
  local pid rc
  wait -n -p pid "${!running[@]}"
  rc=$?
  cat "$build/${running[$pid]}.row"
  if [ $rc = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  unset "running[$pid]"
}

printf '%-22s %8s %12s %8s %8s  %s\n' target seconds executions cov features result
for bin in "${bins[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do reap; done
  run_one "$bin" &
  running[$!]=$(basename "$bin")
done
while [ ${#running[@]} -gt 0 ]; do reap; done
echo "fuzz: $passed passed, $failed failed"
[ $failed = 0 ]
