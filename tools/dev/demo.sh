#!/bin/bash
# Prints the full report of the given binary (the ARM one runs under qemu-arm)
# as it looks on the simulated device: inside the device sandbox, never on
# this machine's own network.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(readlink -f "${1:?usage: demo.sh BINARY}")
export SBX_ID=demo$$
. "$root/sandbox/lib.bash"
fixtures=$(mktemp -d /tmp/lumo-demo.XXXXXX)
SANDBOX_LOG=$fixtures.log
trap 'sandbox_down; rm -rf "$fixtures" "$SANDBOX_LOG"' EXIT
bash "$root/tools/fixtures/demo-fixtures.sh" "$fixtures"
sandbox_up SBX_192="${SBX_192:-timeout}" SBX_IPT_SCRIPT="${SBX_IPT_SCRIPT:-$root/tools/fixtures/demo-iptables.sh}"
sandbox_exec SBX_FIXTURES="$fixtures" SBX_BINDS="$bin:/opt/lumo-test/lumo-diag" \
  -- $(sandbox_runner "$bin") /opt/lumo-test/lumo-diag
