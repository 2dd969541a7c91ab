#!/bin/bash
# Fetches real Go-built executables from Debian packages for the build-information
# reader's tests, once, into DIR (default build/go-fixtures; not committed), for
# each ARCH given (default: amd64, armhf and arm64):
#   tools/go-fixtures.sh [DIR [ARCH...]]
#   DIR/ARCH/shfmt      the executable
#   DIR/ARCH/expected   the Go version it must report, e.g. go1.19.8
# The expected version comes from the package's own Built-Using field: the
# golang-1.NN package it was built with, e.g. "golang-1.19 (= 1.19.8-2)" -> go1.19.8.
set -euo pipefail
dir=${1:-build/go-fixtures}
archs=("${@:2}")
[ ${#archs[@]} -gt 0 ] || archs=(amd64 armhf arm64)
pkg=shfmt
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# Concurrent end-to-end scenarios call this too: one fetch at a time.
exec 9>"$dir/.lock"
flock 9

goVersion() { # Built-Using text -> go1.X.Y
  local v
  v=$(printf '%s\n' "$1" | tr ',' '\n' | sed -n 's/^ *golang-1\.[0-9]* *(= *\([^)]*\)).*/\1/p' | head -n 1)
  [ -n "$v" ] || return 1
  v=${v#*:}      # epoch
  v=${v%-*}      # Debian revision
  v=${v%%+*}     # repack suffix
  case $v in *[!0-9.]*|'') return 1 ;; esac   # e.g. 1.21~rc2: no plain release number
  printf 'go%s\n' "$v"
}

for arch in "${archs[@]}"; do
  out=$dir/$arch
  [ -s "$out/expected" ] && [ -x "$out/$pkg" ] && continue
  work=$(mktemp -d "$dir/.fetch.XXXXXX")
  (
    cd "$work"
    apt-get -q download "$pkg:$arch" >/dev/null 2>&1 \
      || { apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null && apt-get -q download "$pkg:$arch" >/dev/null; }
    deb=$(ls ./*.deb)
    dpkg-deb -x "$deb" x
    want=$(goVersion "$(dpkg-deb -f "$deb" Built-Using)") \
      || { echo "go-fixtures: no golang-1.NN release in Built-Using of $deb" >&2; exit 1; }
    mkdir -p "$out"
    cp x/usr/bin/$pkg "$out/$pkg"
    printf '%s\n' "$want" >"$out/expected"
    echo "go-fixtures: $arch $pkg built by $want"
  ) || { rm -rf "$work"; exit 1; }
  rm -rf "$work"
done
