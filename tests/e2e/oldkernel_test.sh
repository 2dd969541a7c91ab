#!/bin/bash
# The tool on old kernels, as a gateway often runs them: under the sandbox's
# old-kernel launcher (SBX_KERNEL=4.4|3.10: the system calls that kernel lacked
# answer ENOSYS, uname shows its release; for the ARMv7 file qemu-user hands
# its calls to the launcher's filter) the full report and the CPU watch read
# the same as on this machine's kernel, but for what varies from run to run.
APPLIES_TO="armhf x86_64"
source "$(dirname "$0")/lib.sh"

PROFILES=("4.4 4.4.302" "3.10 3.10.108")

sandbox_up SBX_192=refused

# masked [shares]: STDOUT with what varies from run to run masked: process
# ids, milliseconds, local ports; with "shares", the watch's shares too (its
# figures, bars, peak and busy seconds, and the verdict that follows from them).
masked() {
  local text
  text=$(printf '%s' "$STDOUT" | sed -E '
    s/\(pid [0-9]+\)/(pid N)/g
    s/^çekirdek pid [0-9]+,/çekirdek pid N,/
    s/ [0-9]+ ms/ N ms/g
    s/:[0-9]+->/:P->/g')
  [ "${1:-}" = shares ] || { printf '%s' "$text"; return; }
  printf '%s' "$text" | sed -E '
    s/\r  [ 0-9]{2}[0-9]%  [# ]{50}/\r  N%  BAR/g
    s/en yoğun saniye: [0-9]+%/en yoğun saniye: N%/
    s|^yük altında geçen: [0-9]+/|yük altında geçen: N/|' |
    awk 'verdict { if ($0 != "") print "(karar)"; exit } { print } /^yük altında geçen: / { getline; print; verdict = 1 }'
}

for p in "${PROFILES[@]}"; do
  read -r k release <<<"$p"
  check "$k: uname shows $release" test "$(sandbox_exec SBX_KERNEL="$k" -- uname -r)" = "$release"
done

# runs NAME MASK KNOBS... -- ARGS...: the tool on today's kernel, then under
# each profile, each run compared with the first (MASK: "shares" or "-").
runs() {
  local name=$1 mask=$2; shift 2
  local knobs=()
  while [ "$1" != -- ]; do knobs+=("$1"); shift; done
  shift
  lumo "${knobs[@]}" -- "$@"
  expect_clean_exit "$name, today's kernel"
  local today
  today=$(masked "$mask")
  for p in "${PROFILES[@]}"; do
    read -r k _ <<<"$p"
    lumo SBX_KERNEL="$k" "${knobs[@]}" -- "$@"
    expect_clean_exit "$name, $k"
    expect_eq "$name, $k: as on today's kernel" "$(masked "$mask")" "$today"
  done
}

runs "full report" - --
check "full report: complete" test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
runs "cpu 3, idle core" - SBX_XRAY_CPU=0 -- cpu 3
check "cpu 3, idle core: every second 0%" grep -q $'^\r    0%  ' <<<"$STDOUT"
runs "cpu 3, busy core" shares SBX_XRAY_CPU=60 -- cpu 3
check "cpu 3, busy core: a summary" grep -q '^yük altında geçen: [0-3]/3 saniye$' <<<"$STDOUT"

done_testing
