#!/bin/bash
# Installs what building and testing need on Debian 12, as root. Idempotent:
# when everything is present it only asks dpkg and changes nothing.
set -euo pipefail

# The amd64, armhf and arm64 variants of a library must be the same version,
# so they are always installed together in one call.
PKGS=(
  cmake make g++ pkg-config file
  crossbuild-essential-armhf crossbuild-essential-arm64 qemu-user
  libc6-dev libc6-dev:armhf libc6-dev:arm64
  # the end-to-end tests' own TLS servers (every build of the tool links
  # OpenSSL, nghttp2 and libcurl built here)
  libssl-dev
  libgtest-dev libgtest-dev:armhf
  # the Go TLS client whose verdicts on certificate chains the unit tests
  # compare with ours (tools/chain-verdicts)
  golang-go
  # building OpenSSL, nghttp2 and libcurl from Debian's sources
  dpkg-dev patch perl xz-utils
  clang-16 libclang-rt-16-dev
  # device sandbox and the commands the report runs
  iproute2 util-linux iptables net-tools procps unbound dnsdist
  bind9-dnsutils knot-dnsutils curl openssl
  # certificates made at another date, and the device's clock for ARM runs
  faketime
  # benchmarks: pidstat as an independent reading of processor time
  sysstat
  # end-to-end: memory and descriptor checks of the native binary
  valgrind
  # the bare device: a static busybox as its only userland, and static
  # emulators bound into it for the ARM binaries
  busybox-static qemu-user-static
  # the ARM release files on real kernels in full-system emulation; kmod's
  # depmod and modprobe work out the order of the kernel modules there
  qemu-system-arm kmod
)

for arch in armhf arm64; do
  dpkg --print-foreign-architectures | grep -qx $arch || dpkg --add-architecture $arch
done

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

apt=(apt-get -o DPkg::Lock::Timeout=600 -q)
"${apt[@]}" update
# unbound and dnsdist must not start their system services on install.
own_policy=0
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  own_policy=1
fi
rc=0
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}" || rc=$?
[ $own_policy = 1 ] && rm -f /usr/sbin/policy-rc.d
if [ -d /run/systemd/system ]; then
  systemctl disable --now unbound.service unbound-resolvconf.service dnsdist.service >/dev/null 2>&1 || true
fi
exit $rc
