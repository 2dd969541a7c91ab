#!/bin/bash
# Installs what building and testing need on Debian 12, as root. Idempotent:
# when everything is present it only asks dpkg and changes nothing.
#   tools/deps/deps.sh [GROUP...]     (no group: all of them)
# The groups below; `make demo` takes only what the ARMv7 executable and the
# device sandbox need.
set -euo pipefail

# The amd64, armhf and arm64 variants of a library must be the same version,
# so they are always installed together in one call (all in "build").
declare -A GROUPS_=(
  # the static executables' common part: the build system, the C library
  # they link, the builds of OpenSSL, nghttp2 and libcurl from Debian's
  # sources, and the package note, bill of materials and notices of the
  # release
  [build]="cmake make g++ pkg-config file python3
    libc6-dev libc6-dev:armhf libc6-dev:arm64
    dpkg-dev patch perl xz-utils"
  # the ARMv7 executable, and qemu-arm that runs it here
  [armhf]="crossbuild-essential-armhf qemu-user"
  [arm64]="crossbuild-essential-arm64 qemu-user"
  # the device sandbox (its servers, certificates, fake core) and the
  # commands the report runs
  [sandbox]="iproute2 util-linux iptables net-tools procps unbound dnsdist openssl gcc libc6-dev"
  # the unit tests (native and ARMv7), the sanitizer and fuzzing builds (the
  # Go toolchains of the certificate verdicts, the Go oracles and the
  # middlebox scenario's server are fetched into the cache, not installed:
  # tools/fixtures/go-toolchain.sh)
  [unit]="libgtest-dev libgtest-dev:armhf clang-16 libclang-rt-16-dev"
  # the end-to-end scenarios beyond the sandbox: their own TLS servers
  # (libssl-dev; every build of the tool links OpenSSL, nghttp2 and libcurl
  # built here), the sandbox's self-test clients,
  # certificates made at another date and the device's clock for ARM runs,
  # memory and descriptor checks of the native binary (valgrind), the
  # release's bytes under a Turkish locale compiled from Debian's sources
  # (locales), the bare
  # device (a static busybox as its only userland, static emulators bound into
  # it), the ARM release files on real kernels in full-system emulation
  # (kmod's depmod and modprobe work out the order of the kernel modules
  # there), and the schema check of the bill of materials
  [e2e]="libssl-dev bind9-dnsutils knot-dnsutils curl faketime valgrind busybox-static qemu-user-static
    qemu-system-arm kmod python3-jsonschema locales"
  # benchmarks: pidstat as an independent reading of processor time
  [bench]="sysstat"
)
ORDER=(build armhf arm64 sandbox unit e2e bench)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=("${ORDER[@]}")
PKGS=()
for g in "${groups[@]}"; do
  [ -n "${GROUPS_[$g]+x}" ] || { echo "deps.sh: no group $g (groups: ${ORDER[*]})" >&2; exit 2; }
  read -r -a more <<<"$(tr '\n' ' ' <<<"${GROUPS_[$g]}")"
  PKGS+=("${more[@]}")
done

for arch in armhf arm64; do
  dpkg --print-foreign-architectures | grep -qx $arch || dpkg --add-architecture $arch
done

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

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
