#!/bin/bash
# Puts the release in DIST, from the static builds (their CMake build
# directories, each with lumo-diag and its link map lumo-diag.map):
#   lumo-diag-VERSION-linux-armv7, -linux-arm64, -linux-x86_64
#                              the three executables, checked to be what their names say
#   lumo-diag-VERSION.cdx.json  the bill of materials (CycloneDX; tools/release/sbom.py)
#   THIRD-PARTY-NOTICES        copyright notices and licences of the libraries inside (tools/release/notices.py)
#   lumo-diag-VERSION-relink-ARCH.tar.gz
#                              a relink kit per executable (tools/release/relink-kit.py)
#   lumo-diag-VERSION-sources.tar
#                              the Debian source packages of glibc, OpenSSL, nghttp2 and
#                              libcurl as linked (tools/release/sources-tar.py)
#   SHA256SUMS                 over every other file of DIST
# Files of an earlier release there go. Dates and owners in the archives are
# fixed (SOURCE_DATE_EPOCH, root), so the same commit gives the same bytes.
#   tools/release/release.sh DIST VERSION ARMV7_BUILD ARM64_BUILD X86_64_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# what tar, gzip and sort write must not depend on the caller's locale
tar() { LC_ALL=C command tar "$@"; }
[ $# -eq 5 ] || { echo "usage: release.sh DIST VERSION ARMV7_BUILD ARM64_BUILD X86_64_BUILD" >&2; exit 2; }
dist=$1 version=$2
python=/usr/bin/python3
archs=(armv7 arm64 x86_64)
declare -A builds=([armv7]=$3 [arm64]=$4 [x86_64]=$5)
for arch in "${archs[@]}"; do bash "$root/tools/release/check-static.sh" "${builds[$arch]}/lumo-diag" "$arch"; done
mkdir -p "$dist"
rm -rf "$dist"/lumo-diag-* "$dist/SHA256SUMS" "$dist/THIRD-PARTY-NOTICES"
epoch=${SOURCE_DATE_EPOCH:-0}

sbom_args=()
for arch in "${archs[@]}"; do
  name=lumo-diag-$version-linux-$arch
  install -m 755 "${builds[$arch]}/lumo-diag" "$dist/$name"
  sbom_args+=("$arch=$dist/$name:${builds[$arch]}")
done
"$python" "$root/tools/release/sbom.py" "$dist/lumo-diag-$version.cdx.json" "$version" "${sbom_args[@]}"
"$python" "$root/tools/release/notices.py" "$dist/THIRD-PARTY-NOTICES" "${builds[@]}"
"$python" "$root/tools/release/sources-tar.py" "$dist/lumo-diag-$version-sources.tar" "${builds[@]}"
chmod 644 "$dist/lumo-diag-$version.cdx.json" "$dist/THIRD-PARTY-NOTICES" "$dist/lumo-diag-$version-sources.tar"

# pack DIR NAME: DIR/NAME as DIST/NAME.tar.gz, reproducibly: names sorted,
# owner root, dates the commit's, modes from the executable bit alone.
pack() {
  tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    --mode=u=rwX,go=rX --format=gnu -cf - "$2" | gzip -9n >"$dist/$2.tar.gz"
  chmod 644 "$dist/$2.tar.gz"
}
work=$(mktemp -d /tmp/lumo-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
for arch in "${archs[@]}"; do
  "$python" "$root/tools/release/relink-kit.py" "${builds[$arch]}" "$arch" "$version" "$work"
  pack "$work" "lumo-diag-$version-relink-$arch"
done

# The files' dates are the commit's (the bytes do not depend on it either way).
touch -d "@$epoch" "$dist"/*
(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
   xargs -d '\n' sha256sum >SHA256SUMS)
touch -d "@$epoch" "$dist/SHA256SUMS"
chmod 644 "$dist/SHA256SUMS"
for f in "$dist"/*; do
  printf '%-58s %9d bytes  %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -c1-16)"
done
