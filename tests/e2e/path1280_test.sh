#!/bin/bash
# A path that loses every packet over 1280 bytes on the way to the resolver
# (a tunnel or PPPoE link whose smaller MTU nobody signals: no ICMP comes
# back). A core built by Go 1.23 or later sends a ClientHello of about 1.5 KB
# (its post-quantum key share), which never arrives: its DoT and DoH time
# out. A core built by Go 1.19 sends one of about 260 bytes and gets through.
# The report's verified DoT line and both DoH lines must end as that core's
# own Go clients do on the same path (go_oracle.bash), within section 3's
# limits.
APPLIES_TO="armhf x86_64 native"
source "$(dirname "$0")/lib.sh"
mkdir -p "$OUT/io"
source "$E2E_DIR/go_oracle.bash"

echo 'iptables -A OUTPUT -d 1.1.1.1 -m length --length 1281:65535 -j DROP' >"$OUT/path1280.sh"
sandbox_up SBX_192=refused SBX_IPT_SCRIPT="$OUT/path1280.sh"

for build in go1.19 go1.24; do
  go_core "$build"
  start=$(date +%s)
  lumo SBX_FIXTURES="$GO_CORE_FX" --
  seconds=$(( $(date +%s) - start ))
  expect_clean_exit "$build core: the report"
  expect_as_go "$build core, packets over 1280 bytes lost" "$(go_outcomes)" "$(report_outcomes)"
  # Two DoH exchanges of 12 s, two DoT attempts of 10 s, the rest of the report.
  check "$build core: the report ends within section 3's limits ($seconds s)" test "$seconds" -lt 120
done

done_testing
