#!/bin/bash
# The tool changes nothing on the device: on a device whose every mount is
# read-only (SBX_READONLY=1) it prints the same report as on a writable one,
# and on a writable one nothing in the device's writable layers (the overlay's
# upper dir, /tmp, /run) is created, changed or removed while it runs.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

FX=$OUT/fx
bash "$ROOT/tools/fixtures/demo-fixtures.sh" "$FX" >/dev/null 2>&1 || { log "tools/fixtures/demo-fixtures.sh failed"; exit 1; }
mkdir -p "$FX/sbx"
# write.sh IGNORED PATH...: tries to write each path and says what happened.
cat >"$FX/sbx/write.sh" <<'EOS'
#!/bin/bash
shift
for f in "$@"; do
  if err=$( { printf 0 >"$f"; } 2>&1 ); then echo "$f: written"; else echo "$f: ${err##*: }"; fi
done
EOS
chmod +x "$FX/sbx/write.sh"

# What varies from run to run: milliseconds, process ids, the probe socket's port.
normalise() { sed -E 's/[0-9]+ ms\b/N ms/g; s/pid [0-9]+/pid N/g; s/(169\.254\.53\.2):[0-9]+/\1:PORT/g'; }

sandbox_up SBX_192=refused

# The knobs themselves. Writable: writes land in the layers listed.
shm=/dev/shm/lumo-readonly-$$
keep_runner=$RUNNER RUNNER=/sbx/write.sh
lumo SBX_FIXTURES="$FX" SBX_CHANGES="$OUT/changes" -- /etc/lumo-probe /tmp/lumo-probe /run/lumo-probe /online/lumo/etc/lumo-probe
expect_eq "writable device: writes succeed" "$STDOUT" "/etc/lumo-probe: written
/tmp/lumo-probe: written
/run/lumo-probe: written
/online/lumo/etc/lumo-probe: written
"
expect_eq "writable device: the writes are seen" \
  "$(diff "$OUT/changes.before" "$OUT/changes.after" | sed -n 's/^> \([^ ]* [^ ]*\) f 1 .*/\1/p' | LC_ALL=C sort)" "/run ./lumo-probe
/tmp ./lumo-probe
upper ./etc/lumo-probe
upper ./online/lumo/etc/lumo-probe"
# Read-only: everything but the harness's exchange directory, /proc and /dev/shm included
# (writing 0 to ip_forward would change nothing if it got through).
lumo SBX_FIXTURES="$FX" SBX_READONLY=1 -- /etc/lumo-probe /tmp/lumo-probe /run/lumo-probe /online/lumo/etc/lumo-probe \
  "$shm" /proc/sys/net/ipv4/ip_forward /opt/lumo-test/io/probe
expect_eq "read-only device: only the harness's directory is writable" "$STDOUT" "/etc/lumo-probe: Read-only file system
/tmp/lumo-probe: Read-only file system
/run/lumo-probe: Read-only file system
/online/lumo/etc/lumo-probe: Read-only file system
$shm: Read-only file system
/proc/sys/net/ipv4/ip_forward: Read-only file system
/opt/lumo-test/io/probe: written
"
rm -f "$shm"
RUNNER=$keep_runner

# The full report.
lumo SBX_FIXTURES="$FX" SBX_CHANGES="$OUT/changes" --
expect_clean_exit "full report"
changes "full report"
check "full report: complete" test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
writable=$STDOUT
lumo SBX_FIXTURES="$FX" SBX_CHANGES="$OUT/changes" SBX_READONLY=1 --
expect_clean_exit "full report, read-only device"
changes "full report, read-only device"
expect_eq "full report: the same on a read-only device" "$(printf '%s' "$STDOUT" | normalise)" \
  "$(printf '%s' "$writable" | normalise)"
check "full report: the probes succeeded on a read-only device" \
  test "$(printf '%s' "$STDOUT" | grep -cE ' 200 OK$|el sıkışma tamam|1 cevap, ')" = 6

# The CPU watch, with an idle core: every second 0%.
lumo SBX_FIXTURES="$FX" SBX_CHANGES="$OUT/changes" -- cpu 3
expect_clean_exit "cpu 3"
changes "cpu 3"
check "cpu 3: complete" grep -q '^yük altında geçen: 0/3 saniye$' <<<"$STDOUT"
writable=$STDOUT
lumo SBX_FIXTURES="$FX" SBX_CHANGES="$OUT/changes" SBX_READONLY=1 -- cpu 3
expect_clean_exit "cpu 3, read-only device"
changes "cpu 3, read-only device"
expect_eq "cpu 3: the same on a read-only device" "$(printf '%s' "$STDOUT" | normalise)" \
  "$(printf '%s' "$writable" | normalise)"

done_testing
