#!/bin/bash
# A device whose name server never answers, where one name lookup lasts
# 5 x 30 s: the DoH probe by name fails at its own time limit, the lookup is
# not waited for, and the report goes on to its end (the sandbox's limit of
# 90 s would end a report that waited).
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

FX=$OUT/fx
mkdir -p "$FX/etc"
printf 'nameserver 192.0.2.53\noptions timeout:30 attempts:5\n' >"$FX/etc/resolv.conf"
sandbox_up SBX_192=timeout

lumo SBX_FIXTURES="$FX" SBX_TIMEOUT=90 --
expect_clean_exit "silent name server"
check "silent name server: the report is complete" \
  test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
got=$(section 3 | grep '^  DoH ')
want='  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       HATA Resolving timed out after *'
if [[ $got == $want ]]; then pass "silent name server: only the probe by name fails, at its limit"
else fail "silent name server: only the probe by name fails, at its limit" "$got"; fi

done_testing
