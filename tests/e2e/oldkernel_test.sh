#!/bin/bash
# The tool on old kernels, as a gateway often runs them: under the sandbox's
# old-kernel launcher (SBX_KERNEL=4.4|3.10: the system calls that kernel lacked
# answer ENOSYS, uname shows its release; for the ARMv7 file qemu-user hands
# its calls to the launcher's filter) the full report and the CPU watch read
# the same as on this machine's kernel, but for what varies from run to run.
# qemu-user makes the ARM file's calls with this machine's x86-64 ones (its
# 64-bit-time calls too); the vm scenario filters the ARM calls themselves on
# a real ARM kernel.
APPLIES_TO="armhf x86_64"
source "$(dirname "$0")/lib.sh"

PROFILES=("4.4 4.4.302" "3.10 3.10.108")

sandbox_up SBX_192=refused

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
