#!/bin/bash
# The ARM release files on a real kernel: Debian's 6.1 kernel (armmp for the
# ARMv7 file under qemu-system-arm, arm64 under qemu-system-aarch64) boots an
# initramfs of Debian's static busybox, the tool, a Go-built executable as the
# core's file and a static fake core and daemon; vm_init.sh runs the full
# report and a CPU watch there, then both again under the old-kernel launcher
# (sandbox/old_kernel.c, built for the guest: the guest's kernel refuses the
# calls an older kernel lacked, by their numbers on this architecture), once
# per profile of PROFILES, in the same boot, and both again under an
# address-space limit. qemu runs inside the device sandbox with its
# user-mode network, so the guest's connections are made from the device
# and stay in the sandbox.
APPLIES_TO="armhf arm64"
source "$(dirname "$0")/lib.sh"

# PROFILES: the older kernels the guest then plays with the old-kernel
# launcher: its profile, the release uname shows there and a call that the
# full report makes and that kernel lacks, so that the tool's way around it
# is sure to run (on ARMv7 under 4.19 our close_range, under 4.4 the C
# library's statx, and under 3.10, without a vDSO, its clock_gettime64).
case $ARCH in
  armhf) QEMU=(qemu-system-arm -M virt,highmem=off -cpu cortex-a7) CC=arm-linux-gnueabihf-gcc
         PROFILES=("4.19 4.19.325 close_range" "4.4 4.4.302 statx" "3.10 3.10.108 clock_gettime64") ;;
  arm64) QEMU=(qemu-system-aarch64 -M virt -cpu cortex-a53) CC=aarch64-linux-gnu-gcc
         PROFILES=("4.4 4.4.302 rseq") ;;
esac
SMP=2
SHARE=50          # the fake core's share of one processor during the watch
VM_LIMIT=420      # seconds for boot, the runs and power-off (2 minutes seen on a busy host
                  # before the older kernels' runs, which take about as long again on ARMv7)

parts=$(bash "$ROOT/tools/fixtures/vm-kernel.sh" "$ARCH") || { fail "kernel and busybox for $ARCH"; done_testing; exit; }
log "VM: $(tr '\n' ' ' <"$parts/versions")"
bash "$ROOT/tools/fixtures/go-fixtures.sh" "$ROOT/build/go-fixtures" >/dev/null
GO=$ROOT/build/go-fixtures/$ARCH

sandbox_up SBX_192=refused

# The initramfs: busybox installs its applets itself (vm_init.sh).
IR=$OUT/initramfs VM=$OUT/vm
mkdir -p "$IR"/{bin,etc,root,lib/modules,opt/lumo,opt/fake,opt/test,online/lumo/bin,online/lumo/etc,tmp/lumo} \
  "$IR"/online/lumo/libexec/{xray,lumod} "$VM"
cp "$parts/busybox" "$IR/bin/busybox"
cp "$parts"/modules/* "$IR/lib/modules/"
cp "$E2E_DIR/vm_init.sh" "$IR/init"
cp "$BIN" "$IR/opt/lumo/lumo-diag"
"$CC" -O2 -static -o "$IR/opt/fake/xray" "$ROOT/sandbox/fake_core.c" || fail "fake core for $ARCH"
cp "$IR/opt/fake/xray" "$IR/opt/fake/lumod"
"$CC" -O2 -static -o "$IR/opt/test/tick_witness" "$E2E_DIR/tick_witness.c" || fail "tick_witness for $ARCH"
"$CC" -O2 -static -o "$IR/opt/test/old_kernel" "$ROOT/sandbox/old_kernel.c" || fail "old_kernel for $ARCH"
for p in "${PROFILES[@]}"; do echo "${p%% *}"; done >"$IR/opt/test/profiles"
echo "$SHARE" >"$IR/online/lumo/libexec/xray/cpu"
echo 0 >"$IR/online/lumo/libexec/lumod/cpu"
cp "$GO/shfmt" "$IR/online/lumo/bin/xray"
cp "$SBX_BASE/state-$SBX_ID/pki/ca.pem" "$IR/online/lumo/etc/ca-certificates.crt"
printf '{"log":{"loglevel":"warning"},"inbounds":[],"outbounds":[{"protocol":"freedom"}]}\n' >"$IR/tmp/lumo/xray.json"
printf 'nameserver 1.1.1.1\noptions timeout:1 attempts:2\n' >"$IR/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n' >"$IR/etc/hosts"
chmod 755 "$IR/init" "$IR"/opt/lumo/lumo-diag "$IR"/online/lumo/bin/xray
(cd "$IR" && find . | busybox cpio -o -H newc -R 0:0 >"$VM/initramfs.cpio" 2>/dev/null)
cp "$parts/vmlinuz" "$VM/vmlinuz"

# Boot, inside the device: the guest's only way out is qemu's user-mode
# network, whose sockets live in the device's network namespace.
t0=$(date +%s)
sandbox_exec SBX_FAKES= SBX_TIMEOUT=$((VM_LIMIT + 30)) SBX_BINDS="$VM:/opt/lumo-vm" -- \
  timeout --kill-after=5 $VM_LIMIT "${QEMU[@]}" -smp $SMP -m 256 -nographic -no-reboot \
  -kernel /opt/lumo-vm/vmlinuz -initrd /opt/lumo-vm/initramfs.cpio \
  -append 'console=ttyAMA0 loglevel=1 panic=1' \
  -netdev user,id=net0 -device virtio-net-device,netdev=net0 </dev/null >"$OUT/console" 2>&1
rc=$?
seconds=$(( $(date +%s) - t0 ))
log "VM: boot, full report, ${SMP} processors, a 3-second watch, both again as on $(paste -sd' ' "$IR/opt/test/profiles") and power-off in $seconds s (qemu status $rc)"
expect_eq "qemu ended within its limit" "$rc" 0

# The result files from the console.
RES=$OUT/results
mkdir -p "$RES"
tr -d '\r' <"$OUT/console" | awk -v dir="$RES" '
  /^@@file / { name = $2; file = dir "/" name ".b64"; printf "" > file; next }
  /^@@end$/ { close(file); name = ""; next }
  name != "" { print > file }'
for f in "$RES"/*.b64; do [ -e "$f" ] && base64 -d "$f" >"${f%.b64}"; done
if [ ! -e "$RES/report.rc" ]; then
  fail "the machine ran the tool" "$(tr -d '\r' <"$OUT/console" | tail -n 40)"
  done_testing
  exit
fi
[ -s "$RES/init.log" ] && fail "the machine's start-up" "$(cat "$RES/init.log"; tail -n 20 "$RES/dmesg")"

# load RUN: STDOUT holds what the guest's run RUN wrote on its standard output.
load() { STDOUT=$(cat "$RES/$1.out"; echo x); STDOUT=${STDOUT%x}; }

# The full report.
load report
expect_eq "full report: exit status" "$(cat "$RES/report.rc")" 0
expect_eq "full report: standard error" "$(cat "$RES/report.err")" ""
expect_frame "full report: banner, seven sections and the closing line"
check "full report: the closing line last" test "$(printf '%s' "$STDOUT" | tail -n 1)" = "Bitti. Çıktının tamamını gönder."
expect_eq "toolchain: the Go-built core file" "$(section 1)" "  /online/lumo/bin/xray
  derleyen: $(cat "$GO/expected")
  beklenen şifre: AES-128-GCM — bu işlemcide ChaCha20'nin
  üçte biri hızında. Çekirdeği Go 1.24 ile derlemek bunu değiştirir."
expect_eq "roots: the processes' variables, the bundle, no system store" \
  "$(section 2 | sed -E 's/\(pid [0-9]+\)/(pid N)/; s/\([0-9]+ bayt/(N bayt/')" \
  "  çalışan xray (pid N): SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
  çalışan lumod (pid N): SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
  VAR  /online/lumo/etc/ca-certificates.crt (N bayt, PEM ayrıştı: true)
  sistem havuzu: 0 konu"
expect_eq "encrypted resolver: through the sandbox's network" \
  "$(section 3 | sed -E 's/\(TLS_[A-Z0-9_]+\)$/(TLS)/')" \
  "  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)
  DoH adresle (bootstrap yok)      200 OK
  DoH adıyla                       200 OK
  DoT 1.1.1.1:853              el sıkışma tamam (TLS)"
expect_eq "configuration: the core's file" "$(section 4)" "  /tmp/lumo/xray.json ($(wc -c <"$IR/tmp/lumo/xray.json") bayt)
    $(cat "$IR/tmp/lumo/xray.json")
    "
s5=$(section 5)
expect_eq "ports: busybox's netstat" "$(printf '%s\n' "$s5" | head -n 2)" "  \$ netstat -ln
    Active Internet connections (only servers)"
check "ports: no raw socket tables (netstat is there)" test -z "$(grep -E '^  /proc' <<<"$s5")"
expect_eq "firewall: the missing listing programs' not-found lines" "$(section 6)" "  \$ iptables -t nat -S
$(missing iptables)
  \$ iptables -t mangle -S
$(missing iptables)
  \$ ip6tables -S
$(missing ip6tables)"
expect_eq "where: no core listener in the guest, two answers, the fourth refused" \
  "$(section 7 | sed -E 's/ [0-9]+ ms/ N ms/; s/:[0-9]+->/:P->/')" \
  "  çekirdeğin kendi portu   127.0.0.1:15353    cevap yok (read udp 127.0.0.1:P->127.0.0.1:15353: connection refused)
  Cloudflare               1.1.1.1:53         1 cevap, N ms
  Google                   8.8.8.8:53         1 cevap, N ms
  var olmayan çözümleyici  192.0.2.53:53      cevap yok (read udp 10.0.2.15:P->192.0.2.53:53: connection refused)"

# The CPU watch beside the fake core, and the core's own ticks over the same seconds.
load watch
expect_eq "cpu 3: exit status" "$(cat "$RES/watch.rc")" 0
expect_eq "cpu 3: standard error" "$(cat "$RES/watch.err")" ""
core=$(cat "$RES/core")
expect_eq "cpu 3: header with the core and -smp processors" "$(printf '%s' "$STDOUT" | head -n 2)" "$BANNER
çekirdek pid $core, $SMP işlemci, 3 saniye."
mapfile -t figures < <(printf '%s' "$STDOUT" | tr '\r' '\n' | sed -n 's/^  *\([0-9][0-9]*\)%  #* *$/\1/p')
expect_eq "cpu 3: one frame per second" "${#figures[@]}" 3
expect_shares "cpu 3" "$RES/ticks"
check "cpu 3: a summary follows" grep -q '^yük altında geçen: [0-3]/3 saniye$' <<<"$STDOUT"

# call_names: "NUMBER NAME" for every system call in the kernel headers of $CC,
# the numbers the launcher built with them reports.
call_names() {
  echo '#include <asm/unistd.h>' | "$CC" -dM -E - |
    sed -nE 's/^#define __NR_([a-z0-9_]+) (\(__NR_SYSCALL_BASE ?\+ ?)?([0-9]+)\)?$/\3 \1/p'
}
declare -A CALL=() NR=()
while read -r nr name; do CALL[$nr]=$name NR[$name]=$nr; done < <(call_names)

# refused FILE: the launcher's list of refused calls, by name, on one line.
refused() {
  local kind count nr list=()
  [ -e "$1" ] || { printf 'no list'; return; }
  while read -r kind count; do
    nr=${kind%%/*}
    if [ "$nr" = "$kind" ]; then list+=("${CALL[$nr]:-$nr} ×$count")
    else list+=("${CALL[$nr]:-$nr}(option ${kind#*/}) ×$count"); fi
  done <"$1"
  local IFS=,
  printf '%s' "${list[*]:-nothing}" | sed 's/,/, /g'
}

# Each older kernel: uname shows its release; the full report and the watch
# end as cleanly, and read as on the guest's own kernel but for what varies
# from run to run (the watch's figures come from /proc, which the launcher
# leaves alone, and are checked against the core's ticks above).
load report; today_report=$(masked)
load watch; today_watch=$(masked shares)
for p in "${PROFILES[@]}"; do
  read -r k release call <<<"$p"
  expect_eq "$k: uname shows $release" "$(cat "$RES/uname-$k")" "$release"
  check "$k, full report: $call answered ENOSYS" grep -qE "^${NR[$call]:-none}[ /]" "$RES/refused-report-$k"
  for run in report watch; do
    name="full report" mask=- today=$today_report
    [ $run = watch ] && name="cpu 3" mask=shares today=$today_watch
    [ -e "$RES/$run-$k.rc" ] || { fail "$k, $name: the machine ran it"; continue; }
    load "$run-$k"
    expect_eq "$k, $name: exit status" "$(cat "$RES/$run-$k.rc")" 0
    expect_eq "$k, $name: standard error" "$(cat "$RES/$run-$k.err")" ""
    expect_eq "$k, $name: as on the guest's own kernel" "$(masked $mask)" "$today"
    log "$k, $name: the launcher refused $(refused "$RES/refused-$run-$k")"
  done
done

# Little memory (ulimit -v, which qemu-user can't give an ARM program): at
# the smallest limit the file starts under, and at 4 MiB, the report and the
# watch run to their ends; each section that ran out of memory says so.
smallest=$(cat "$RES/smallest" 2>/dev/null)
check "little memory: the smallest limit the file starts under: ${smallest:-?} KiB" \
  test -n "$smallest" -a "${smallest:-65536}" -lt 65536
for kb in $(printf '%s\n' "${smallest:-4096}" 4096 | sort -nu); do
  STDOUT=$(cat "$RES/memory$kb.out" 2>/dev/null; echo x); STDOUT=${STDOUT%x}
  expect_eq "$kb KiB, full report: exit status" "$(cat "$RES/memory$kb.rc" 2>/dev/null)" 0
  expect_eq "$kb KiB, full report: standard error" "$(cat "$RES/memory$kb.err" 2>/dev/null)" ""
  expect_frame "$kb KiB, full report: banner, seven sections and the closing line"
  for n in 1 2 3 4 5 6 7; do log "$kb KiB, section $n: $(section "$n" | tail -n 1)"; done
  expect_eq "$kb KiB, cpu 3: exit status" "$(cat "$RES/memory-watch$kb.rc" 2>/dev/null)" 0
  expect_eq "$kb KiB, cpu 3: standard error" "$(cat "$RES/memory-watch$kb.err" 2>/dev/null)" ""
  check "$kb KiB, cpu 3: ends with its summary or the out-of-memory line" \
    grep -qE '^yük altında geçen: [0-3]/3 saniye$|HATA cannot allocate memory$' "$RES/memory-watch$kb.out"
done

done_testing
