#!/bin/busybox sh
# /init of the end-to-end scenario's virtual machine (vm_test.sh builds its
# initramfs): Debian's static busybox as the whole userland, the tool in
# /opt/lumo, a fake core and daemon in /opt/fake, tick_witness and the
# old-kernel launcher in /opt/test. Loads the network driver, starts the
# fakes, runs the full report and a CPU watch (and both again under the
# launcher, once per profile, and under little memory, ulimit -v), notes
# the fake core's ticks from /proc as the watch takes its own samples, and
# writes every result file to the console, base64 between "@@file NAME" and
# "@@end" lines. Then the machine powers off. Only the tool's own runs have
# no limit in here; the host bounds the whole machine.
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

# lumo ARGS...: the tool, run as the operator's shell runs it (under the
# launcher and arguments in $UNDER, when set).
UNDER=
lumo() {
  cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 $UNDER /opt/lumo/lumo-diag "$@"
}

# The full report.
lumo >$out/report.out 2>$out/report.err
echo $? >$out/report.rc

# The watch under tick_witness, which notes the core's ticks as the watch
# prints (see tick_witness.c).
lumo_witnessed() {
  cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    /opt/test/tick_witness $core $out/ticks /opt/lumo/lumo-diag "$@"
}
echo $core >$out/core
lumo_witnessed cpu 3 >$out/watch.out 2>$out/watch.err
echo $? >$out/watch.rc

# Both again under the old-kernel launcher, for each profile named in
# /opt/test/profiles; the launcher lists the calls it refused
# (refused-report-PROFILE, refused-watch-PROFILE).
for k in $(cat /opt/test/profiles); do
  /opt/test/old_kernel "$k" uname -r >$out/uname-$k 2>&1
  UNDER="/opt/test/old_kernel -r $out/refused-report-$k $k"
  lumo >$out/report-$k.out 2>$out/report-$k.err
  echo $? >$out/report-$k.rc
  UNDER="/opt/test/old_kernel -r $out/refused-watch-$k $k"
  lumo cpu 3 >$out/watch-$k.out 2>$out/watch-$k.err
  echo $? >$out/watch-$k.rc
done
UNDER=

# Little memory, as the operator's `ulimit -v` makes it on a real kernel: the
# smallest address-space limit in KiB (to 8 KiB) under which the tool prints
# its unknown-mode line, then the full report and the watch there and at 4 MiB.
starts() {
  [ "$( (ulimit -v "$1" && cd / && exec /opt/lumo/lumo-diag probe) 2>/dev/null | sed -n 2p)" = 'bilinmeyen mod "probe"' ]
}
lo=256 hi=65536
while [ $((hi - lo)) -gt 8 ]; do
  mid=$(((lo + hi) / 2))
  if starts $mid; then hi=$mid; else lo=$mid; fi
done
echo $hi >$out/smallest
for kb in $(printf '%s\n' $hi 4096 | sort -nu); do
  (ulimit -v $kb && lumo) >$out/memory$kb.out 2>$out/memory$kb.err
  echo $? >$out/memory$kb.rc
  (ulimit -v $kb && lumo cpu 3) >$out/memory-watch$kb.out 2>$out/memory-watch$kb.err
  echo $? >$out/memory-watch$kb.rc
done

# where the driver or the network failed, the kernel says why
dmesg >$out/dmesg

for f in $out/*; do
  echo "@@file ${f##*/}"
  base64 <"$f"
  echo "@@end"
done
poweroff -f
