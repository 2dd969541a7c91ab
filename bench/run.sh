#!/bin/bash
# Benchmarks: runs every bench/*.sh other than this one with the three
# binaries and prints their rows as one table.
#   bash bench/run.sh NATIVE_BIN ARMHF_BIN STATIC_BIN
# NATIVE_BIN is the dynamically linked test build, ARMHF_BIN the static ARMv7
# executable, STATIC_BIN the static x86-64 one (as released).
# A benchmark script is called as `bash bench/NAME.sh NATIVE_BIN ARMHF_BIN STATIC_BIN`,
# prints its progress on standard error and its results on standard output,
# one row per line: benchmark, measure, binary, value, reference or target,
# separated by tabs. A script that fails adds a row saying so.
set -uo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
native=$(readlink -f "${1:?usage: $0 NATIVE_BIN ARMHF_BIN STATIC_BIN}")
armhf=$(readlink -f "${2:?usage: $0 NATIVE_BIN ARMHF_BIN STATIC_BIN}")
static=$(readlink -f "${3:?usage: $0 NATIVE_BIN ARMHF_BIN STATIC_BIN}")
rows=$(mktemp /tmp/lumo-bench.XXXXXX)
trap 'rm -f "$rows"' EXIT
status=0
for script in "$dir"/*.sh; do
  [ "$(basename "$script")" = run.sh ] && continue
  name=$(basename "$script" .sh)
  echo "[bench] $name ..." >&2
  if ! bash "$script" "$native" "$armhf" "$static" >>"$rows"; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "(script failed)" "-" "-" "-" >>"$rows"
    status=1
  fi
done
{
  printf 'BENCHMARK\tMEASURE\tBINARY\tVALUE\tREFERENCE / TARGET\n'
  cat "$rows"
} | awk -F'\t' '
  function dashes(k,   s) { s = ""; while (k-- > 0) s = s "-"; return s }
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } if (NF > nf) nf = NF }
  END {
    for (r = 1; r <= NR; r++) {
      line = ""
      for (i = 1; i <= nf; i++) line = line (i < nf ? sprintf("%-" w[i] "s  ", cell[r, i]) : cell[r, i])
      print line
      if (r == 1) { line = ""; for (i = 1; i <= nf; i++) line = line dashes(w[i]) (i < nf ? "  " : ""); print line }
    }
  }'
exit $status
