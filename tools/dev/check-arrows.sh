#!/bin/bash
# Checks that every include of our own headers runs with the arrows of the
# house: main -> {inspect, probes, cpuwatch} -> report -> base (main being
# every file at the top of src: main.cpp and what only the executable links,
# such as its sscanf and terminate handler); probes and
# cpuwatch may use inspect; base includes nothing else of ours. Unit tests
# may also use the test helpers of src/testing, and nothing else may.
#   bash tools/dev/check-arrows.sh   (prints each include against the arrows; fails when there is one)
set -euo pipefail
cd "$(dirname "$0")/../../src"
declare -A allowed=(
  [base]="base"
  [report]="report base"
  [inspect]="inspect report base"
  [probes]="probes inspect report base"
  [cpuwatch]="cpuwatch inspect report base"
  [testing]="testing inspect report base"
)
bad=0
while IFS=: read -r file line text; do
  room=${file%%/*}
  target=$(sed -E 's/^#include "([^/"]+)\/.*/\1/' <<<"$text")
  if [[ $file != */* ]]; then
    ok="inspect probes cpuwatch report base"
  elif [[ $file == *_test.cpp ]]; then
    ok="${allowed[$room]:-} testing"
  else
    ok=${allowed[$room]:-}
  fi
  if [[ " $ok " != *" $target "* ]]; then
    echo "against the arrows: src/$file:$line: $text"
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.hpp' '^#include "' . | sed 's|^\./||')
[ $bad = 0 ] && echo "includes: one-way ($(grep -rl --include='*.[ch]pp' '^#include "' . | wc -l) files)"
exit $bad
