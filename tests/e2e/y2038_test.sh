#!/bin/bash
# Dates past 2038-01-19 03:14:07 UTC, where a 32-bit time_t ends: with every
# certificate valid from 2020 to 2060 (SBX_PKI=long) and the device's clock
# at 2038-01-20, the verified probes succeed as on any other day; at 2061 the
# same certificates have expired. The clock is set for ARM files only
# (DEVICE_TIME); the other files run at today's date.
APPLIES_TO="armhf arm64 x86_64"  # the clock is set for ARM files; x86-64 at today's date
source "$(dirname "$0")/lib.sh"

sandbox_up SBX_PKI=long

[ -n "$RUNNER" ] && DEVICE_TIME="2038-01-20 00:00:00"
lumo --
expect_clean_exit "${DEVICE_TIME:-today}"
s3=$(section 3)
printf '%s\n' "--- section 3 at ${DEVICE_TIME:-today} ---" "$s3" "---"
expect_eq "${DEVICE_TIME:-today}: both DoH rows 200 OK" "$(sed -n 1,3p <<<"$s3")" "$LOADED
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK"
check "${DEVICE_TIME:-today}: the verified DoT handshake, and no unverified one" \
  test "$(sed -n '4,$p' <<<"$s3" | grep -cE "$DOT_OK_RE")" = 1 -a "$(wc -l <<<"$s3")" = 4
check "${DEVICE_TIME:-today}: the report ends" test "$(tail -n 1 "$OUT/stdout")" = "Bitti. Çıktının tamamını gönder."

if [ -n "$RUNNER" ]; then
  # The control: past the certificates' end the clock is read as such.
  DEVICE_TIME="2061-01-01 00:00:00"
  lumo --
  expect_clean_exit "$DEVICE_TIME"
  s3=$(section 3)
  printf '%s\n' "--- section 3 at $DEVICE_TIME ---" "$s3" "---"
  check "$DEVICE_TIME: every verified probe fails on the expired certificate" \
    test "$(grep -c 'expired' <<<"$s3")" = 3
  check "$DEVICE_TIME: the unverified handshake succeeds, the clock is blamed and shown" \
    grep -q '^  DoT (doğrulamasız)           el sıkışma tamam — .* (saat 2061-01-01 00:0[0-9] UTC)$' <<<"$s3"
fi

done_testing
