#!/bin/bash
# Puts the release files in DIST: lumo-diag-VERSION-linux-armv7, -linux-arm64
# and -linux-x86_64 (the three static executables, checked to be what their
# names say) and SHA256SUMS over them. Files of an earlier release there go.
#   tools/release.sh DIST VERSION ARMV7_BIN ARM64_BIN X86_64_BIN
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 5 ] || { echo "usage: release.sh DIST VERSION ARMV7_BIN ARM64_BIN X86_64_BIN" >&2; exit 2; }
dist=$1 version=$2
declare -A bins=([armv7]=$3 [arm64]=$4 [x86_64]=$5)
for arch in armv7 arm64 x86_64; do bash "$root/tools/check-static.sh" "${bins[$arch]}" "$arch"; done
mkdir -p "$dist"
rm -f "$dist"/lumo-diag-*-linux-* "$dist/SHA256SUMS"
names=()
for arch in armv7 arm64 x86_64; do
  name=lumo-diag-$version-linux-$arch
  install -m 755 "${bins[$arch]}" "$dist/$name"
  # The file's date is the commit's (the bytes do not depend on it either way).
  [ -n "${SOURCE_DATE_EPOCH:-}" ] && touch -d "@$SOURCE_DATE_EPOCH" "$dist/$name"
  names+=("$name")
done
(cd "$dist" && sha256sum "${names[@]}" >SHA256SUMS)
for name in "${names[@]}"; do
  printf '%-48s %9d bytes  %s\n' "$dist/$name" "$(stat -c %s "$dist/$name")" "$(sha256sum <"$dist/$name" | cut -c1-16)"
done
