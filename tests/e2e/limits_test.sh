#!/bin/bash
# What the operator's shell may do to the tool: a small stack limit
# (ulimit -s 64). The report and the watch run whole; the exit status is 0.
source "$(dirname "$0")/lib.sh"

BANNER='lumo-diag sürüm 5 — modlar: (yok) tam rapor, cpu [saniye] işlemci payı'
CLOSING='Bitti. Çıktının tamamını gönder.'
sandbox_up SBX_192=refused

FX=$OUT/fx
mkdir -p "$FX/sbx"
# A 64 KiB stack. qemu-user gives an ARM program's main thread a stack of its
# own size (8 MiB unless told), so it is told too; the limit itself then
# sizes the threads that the program's libc starts.
cat >"$FX/sbx/small_stack.sh" <<'EOS'
#!/bin/sh
ulimit -s 64 || exit 99
export QEMU_STACK_SIZE=65536
exec "$@"
EOS
chmod +x "$FX/sbx/"*
runner=$RUNNER

# ------------------------------------------------------------ a small stack
RUNNER="/sbx/small_stack.sh $runner"
lumo SBX_FIXTURES="$FX" --
expect_clean_exit "64 KiB stack, full report"
check "64 KiB stack, full report: all seven sections and the closing line" \
  test "$(grep -cE '^[1-7]\. ' "$OUT/stdout")" = 7 -a "$(tail -n 1 "$OUT/stdout")" = "$CLOSING"
lumo SBX_FIXTURES="$FX" SBX_XRAY_CPU=30 -- cpu 3
expect_clean_exit "64 KiB stack, cpu 3"
check "64 KiB stack, cpu 3: the summary follows three seconds" grep -q '^yük altında geçen: [0-3]/3 saniye$' "$OUT/stdout"

RUNNER=$runner

done_testing
