#!/bin/busybox sh
# /init of the end-to-end scenario's virtual machine (vm_test.sh builds its
# initramfs): Debian's static busybox as the whole userland, the tool in
# /opt/lumo, a fake core and daemon in /opt/fake. Loads the network driver,
# starts the fakes, runs the full report and a CPU watch, samples the fake
# core's ticks from /proc along with the watch's own samples, and writes
# every result file to the console, base64 between "@@file NAME" and "@@end"
# lines. Then the machine powers off. Only the tool's own runs have no limit
# in here; the host bounds the whole machine.
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
out=/vm/out
mkdir -p $out

while read -r m; do
  insmod "/lib/modules/$m" || echo "insmod $m failed" >>$out/init.log
done </lib/modules/order
# qemu's user-mode network: the guest 10.0.2.15, the gateway 10.0.2.2.
ip link set lo up
ip link set eth0 up && ip addr add 10.0.2.15/24 dev eth0 && ip route add default via 10.0.2.2 \
  || echo "no network" >>$out/init.log

# fake NAME VAR=value...: starts the fake under NAME, in the directory whose
# file "cpu" holds its share of a processor, with only the given environment.
fake() {
  name=$1
  shift
  (cd "/online/lumo/libexec/$name" && exec env -i "$@" "/opt/fake/$name" run) </dev/null >/dev/null 2>&1 &
}
fake lumod LUMO_HOME=/online/lumo SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
fake xray SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
core=$!

# lumo NAME ARGS...: runs the tool as the operator's shell would, in the
# background; leaves NAME.out, NAME.err and, once it ended, NAME.rc.
lumo() {
  name=$1
  shift
  (
    cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 /opt/lumo/lumo-diag "$@" \
      >$out/$name.out 2>$out/$name.err
    echo $? >$out/$name.rc
  ) &
  tool=$!
}

# ticks: the fake core's user plus system ticks and the sum of the aggregate cpu line.
ticks() {
  echo "$(sed 's/.*) //' /proc/$core/stat | awk '{ print $12 + $13 }')" \
    "$(awk '/^cpu / { s = 0; for (i = 2; i <= NF; i++) s += $i; print s; exit }' /proc/stat)"
}

lumo report
wait $tool

# The watch takes its first sample right after its header and one more before
# each progress frame: the lines of "ticks" are the core's and the system's
# ticks at the moment the header (1) and each frame (2, 3, ...) appeared.
echo "core $core" >$out/ticks
lumo watch cpu 3
seen=0
while :; do
  n=$(tr '\r' '\n' <$out/watch.out | grep -c -e '^Hız testini' -e '%  ')
  [ "$n" -gt $seen ] && echo "$n $(ticks)" >>$out/ticks && seen=$n
  kill -0 $tool 2>/dev/null || break
  usleep 20000
done
wait $tool
# where the driver or the network failed, the kernel says why
dmesg >$out/dmesg

for f in $out/*; do
  echo "@@file ${f##*/}"
  base64 <"$f"
  echo "@@end"
done
poweroff -f
