#!/bin/bash
#   tools/vm-kernel.sh ARCH [CACHE]
# Debian's kernel and static busybox for a test VM of ARCH (armhf: the armmp
# kernel, for qemu-system-arm; arm64: the arm64 kernel, for qemu-system-aarch64),
# fetched once with `apt-get download`, unpacked with dpkg-deb and kept in
# CACHE (default /var/cache/lumo-diag/vm), one directory per pair of package
# versions. Prints that directory, which holds:
#   vmlinuz            the kernel
#   busybox            the static busybox of ARCH
#   modules/*.ko       the virtio network driver (virtio-mmio transport) and what it needs
#   modules/order      their file names in the order insmod must load them
#   versions           the two packages and versions, for the log
# Without the package lists (or the registry), the newest directory already
# cached for ARCH is used.
set -euo pipefail
arch=${1:?usage: vm-kernel.sh armhf|arm64 [CACHE]}
cache=${2:-/var/cache/lumo-diag/vm}
case $arch in
  armhf) meta=linux-image-armmp ;;
  arm64) meta=linux-image-arm64 ;;
  *) echo "vm-kernel: no VM kernel for $arch (armhf, arm64)" >&2; exit 2 ;;
esac
# The modules wanted; kmod's modprobe adds what each needs before it.
wanted=(virtio_mmio virtio_net)
mkdir -p "$cache"
exec 9>"$cache/.lock-$arch"
flock 9

# candidate PACKAGE: the version apt would install, empty when unknown.
candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '^(none)$' || true; }

# resolve: sets kpkg (the kernel's versioned package), kver and bver.
resolve() {
  kpkg=$(apt-cache depends "$meta:$arch" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
  kver='' bver=''
  [ -n "$kpkg" ] || return 1
  kver=$(candidate "$kpkg:$arch") bver=$(candidate "busybox-static:$arch")
  [ -n "$kver" ] && [ -n "$bver" ]
}

# fetch DIR: downloads and unpacks both packages into DIR; fails without leaving DIR.
fetch() {
  local dir=$1 work v
  work=$(mktemp -d "$cache/.fetch-$arch.XXXXXX")
  if ! (
    cd "$work"
    apt-get -q download "$kpkg:$arch=$kver" "busybox-static:$arch=$bver" >download.log 2>&1 \
      || { cat download.log >&2; exit 1; }
    # The kernel and the network drivers' part of the modules tree: enough for
    # depmod to work out the order, a fraction of the unpacking time.
    mkdir k
    dpkg-deb --fsys-tarfile linux-image-*.deb | tar -x -C k --wildcards './boot/vmlinuz-*' \
      './lib/modules/*/modules.*' './lib/modules/*/kernel/drivers/virtio/*' \
      './lib/modules/*/kernel/drivers/net/*' './lib/modules/*/kernel/net/core/*'
    dpkg-deb -x busybox-static_*.deb b
    mkdir -p out/modules
    cp k/boot/vmlinuz-* out/vmlinuz
    cp b/bin/busybox out/busybox
    v=$(ls k/lib/modules)
    depmod -b k "$v"
    modprobe -d k -S "$v" -a --show-depends "${wanted[@]}" | awk '$1 == "insmod" { print $2 }' >paths
    [ -s paths ] || { echo "vm-kernel: no modules for ${wanted[*]} in $kpkg" >&2; exit 1; }
    while read -r p; do
      cp "$p" out/modules/
      basename "$p" >>out/modules/order
    done <paths
    printf '%s %s\nbusybox-static %s\n' "$kpkg" "$kver" "$bver" >out/versions
  ); then
    rm -rf "$work"
    return 1
  fi
  mv "$work/out" "$dir"
  rm -rf "$work"
}

# ensure: sets dir to the cache directory of the resolved versions, fetching them first.
ensure() {
  dir=$cache/$arch-${kpkg}_$kver-busybox_${bver//:/%3a}
  [ -s "$dir/versions" ] || fetch "$dir"
}

if resolve || { apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null 2>&1 && resolve; }; then
  # A version the lists name but the registry no longer serves: fresh lists, once.
  ensure || { apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null && resolve && ensure; }
else
  dir=$(find "$cache" -mindepth 1 -maxdepth 1 -name "$arch-*" | sort -V | tail -n 1)
  if [ -z "$dir" ] || [ ! -s "$dir/versions" ]; then
    echo "vm-kernel: cannot resolve $meta:$arch and nothing cached" >&2
    exit 1
  fi
  echo "vm-kernel: package lists unavailable; using $dir" >&2
fi
echo "$dir"
