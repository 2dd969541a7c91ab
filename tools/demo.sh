#!/bin/bash
# Prints the full report of the given binary (the ARM one runs under qemu-arm)
# as it looks on the simulated device: inside the device sandbox, never on
# this machine's own network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(readlink -f "${1:?usage: demo.sh BINARY}")
runner=()
file -L "$bin" | grep -q ARM && runner=(qemu-arm)
fixtures=$(mktemp -d /tmp/lumo-demo.XXXXXX)
trap 'rm -rf "$fixtures"' EXIT
[ -x "$root/tools/demo-fixtures.sh" ] && bash "$root/tools/demo-fixtures.sh" "$fixtures"
export SBX_ID=demo$$ SBX_192=${SBX_192:-timeout} SBX_FIXTURES=$fixtures
export SBX_IPT_SCRIPT=${SBX_IPT_SCRIPT:-$root/tools/demo-iptables.sh}
export SBX_BINDS="$bin:/opt/lumo-test/lumo-diag"
bash "$root/tests/sandbox/sandbox.sh" run -- "${runner[@]}" /opt/lumo-test/lumo-diag 2> >(grep -v '^\[sbx ' >&2)
