#!/bin/bash
# Prints the directory holding CycloneDX's published JSON schemas
# (bom-1.6.SNAPSHOT.schema.json and the SPDX and signature schemas it refers
# to), as the CycloneDX library's npm package ships them. The package is
# fetched once with npm, pinned by version and integrity, into the machine's
# cache (LUMO_CACHE, default /var/cache/lumo-diag).
#   tools/release/cyclonedx-schema.sh
set -euo pipefail
PACKAGE=@cyclonedx/cyclonedx-library
VERSION=10.3.0
INTEGRITY=sha512-RIT28sp1U0PCHaaeF3yNRwk6Jig/XJ8UsYAVOMYaHQ+0VVOvsjcp0PTWQFLUqJFF8XMud+Kdq6G+wtDAh+QJFA==
cache=${LUMO_CACHE:-/var/cache/lumo-diag}
dir=$cache/cyclonedx-library-$VERSION
want=$dir/res/schema/bom-1.6.SNAPSHOT.schema.json

if [ ! -f "$want" ]; then
  mkdir -p "$cache"
  exec 9>"$dir.lock"
  flock 9
  if [ ! -f "$want" ]; then
    if ! command -v npm >/dev/null; then
      apt-get -o DPkg::Lock::Timeout=600 -q install -y --no-install-recommends npm >&2
    fi
    work=$(mktemp -d "$cache/.work-cyclonedx.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && npm pack --silent "$PACKAGE@$VERSION" >/dev/null)
    tgz=$(ls "$work"/*.tgz)
    got=sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)
    if [ "$got" != "$INTEGRITY" ]; then
      echo "cyclonedx-schema: $PACKAGE@$VERSION has integrity $got, pinned $INTEGRITY" >&2
      exit 1
    fi
    mkdir "$work/x"
    tar -xzf "$tgz" -C "$work/x" --no-same-owner package/res/schema package/LICENSE
    rm -rf "$dir"
    mv "$work/x/package" "$dir"
  fi
fi
echo "$dir/res/schema"
