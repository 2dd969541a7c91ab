#!/bin/bash
# What the DoH rows say when the system refuses, and that the report still
# runs to its end: an IPv6-only device (no IPv4 route; its IPv6 default route
# leads nowhere), and descriptor limits so tight that the probes' sockets or
# their name lookups can't be had. libcurl's own texts leave the system's
# reason out; the rows name it, as the core's Go would.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

CLOSING='Bitti. Çıktının tamamını gönder.'
BY_ADDRESS='  DoH adresle (bootstrap yok)      '
BY_NAME='  DoH adıyla                       '

# ------------------------------------------------------------ an IPv6-only device
sandbox_up SBX_NET=ipv6only
t0=$(date +%s)
lumo --
log "IPv6-only device: the full report in $(($(date +%s) - t0)) s"
expect_clean_exit "IPv6-only device"
expect_frame "IPv6-only device: banner, seven sections and the closing line"
row=$(section 3 | grep -F "$BY_ADDRESS")
check "IPv6-only device: the DoH row by address names the connect's reason ($row)" \
  grep -qE '^  DoH adresle \(bootstrap yok\)      HATA .*: connect: network is unreachable$' <<<"$row"
check "IPv6-only device: the plain-DNS rows say so too" \
  test "$(section 7 | grep -c 'network is unreachable')" = 3

# ------------------------------------------------------------ descriptor limits
# From nothing to open (only standard input, output and error) up to the
# first limit where both DoH rows answer: a row either answers or names the
# lack of descriptors. (qemu-user holds descriptors of its own, so this part
# is for the files that run without an emulator.)
if [ -z "$RUNNER" ]; then
  sandbox_up
  FX=$OUT/fx
  mkdir -p "$FX/sbx"
  printf '#!/bin/sh\nulimit -n "$NLIMIT" || exit 99\nexec "$@"\n' >"$FX/sbx/nlimit.sh"
  chmod +x "$FX/sbx/nlimit.sh"
  runner=$RUNNER RUNNER="/sbx/nlimit.sh $runner"
  # The dynamically linked test build needs one more for its loader, which
  # opens each shared library before the program starts.
  first=3
  [ "$ARCH" = native ] && first=4
  for n in $(seq $first 10); do
    lumo SBX_FIXTURES="$FX" SBX_PASSENV="NLIMIT=$n" --
    expect_clean_exit "ulimit -n $n"
    check "ulimit -n $n: the report reaches its closing line" test "$(tail -n 1 "$OUT/stdout")" = "$CLOSING"
    rows=$(section 3 | grep -F -e "$BY_ADDRESS" -e "$BY_NAME")
    bad=$(grep -vE ' (200 OK|HATA .*: too many open files)$' <<<"$rows")
    expect_eq "ulimit -n $n: each DoH row answers or names the lack of descriptors" "$bad" ""
    log "ulimit -n $n: $(tr '\n' '|' <<<"$rows")"
    [ "$(grep -c ' 200 OK$' <<<"$rows")" = 2 ] && break
  done
  check "descriptor limits: up to one where both DoH rows answer (ulimit -n $n)" \
    test "$(grep -c ' 200 OK$' <<<"$rows")" = 2
  RUNNER=$runner
fi

done_testing
