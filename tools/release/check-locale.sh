#!/bin/bash
# Checks that the release's bytes do not depend on the locale: under
# LC_ALL=tr_TR.UTF-8 (Turkish has a dotted and a dotless i, and GNU ld
# translates its link map's headings), with the locale compiled from Debian's
# locales package into a private LOCPATH (tools/release/locale.sh), each
# static executable is linked again with its map (the build's own link rule),
# and the bill of materials, the notices and a relink kit are made again;
# each must be byte for byte the one in DIST, made before. The cheap half of
# a second release: no compiling, no sources tarball.
#   tools/release/check-locale.sh DIST ARMV7_BUILD ARM64_BUILD X86_64_BUILD
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 4 ] || { echo "usage: check-locale.sh DIST ARMV7_BUILD ARM64_BUILD X86_64_BUILD" >&2; exit 2; }
dist=$(cd "$1" && pwd)
declare -A builds=([armv7]=$(cd "$2" && pwd) [arm64]=$(cd "$3" && pwd) [x86_64]=$(cd "$4" && pwd))
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
python=/usr/bin/python3
sbom=$(ls "$dist"/lumo-diag-*.cdx.json 2>/dev/null)
version=$(basename "$sbom" .cdx.json); version=${version#lumo-diag-}
work=$(mktemp -d /tmp/lumo-check-locale.XXXXXX)
trap 'rm -rf "$work"' EXIT

locpath=$(bash "$root/tools/release/locale.sh" tr_TR.UTF-8) || { echo "check-locale: no Turkish locale"; exit 1; }
# every command below runs under the locale
tr=(env -u LANGUAGE LOCPATH="$locpath" LC_ALL=tr_TR.UTF-8)
# the locale is in force: the linker speaks Turkish
said=$("${tr[@]}" x86_64-linux-gnu-ld --no-such-option 2>&1 | head -n 1)
if [[ $said == *seçene* ]]; then
  pass "LC_ALL=tr_TR.UTF-8 is in force (ld: $said)"
else
  fail "LC_ALL=tr_TR.UTF-8 is not in force (ld: $said)"
fi

for arch in armv7 arm64 x86_64; do
  b=${builds[$arch]}
  rm -f "$b/lumo-diag" "$b/lumo-diag.map"
  if ! "${tr[@]}" cmake --build "$b" --target lumo-diag >"$work/$arch.log" 2>&1; then
    fail "$arch: the link under tr_TR.UTF-8"; tail -n 20 "$work/$arch.log"
  elif cmp -s "$b/lumo-diag" "$dist/lumo-diag-$version-linux-$arch" && grep -qx 'Linker script and memory map' "$b/lumo-diag.map"; then
    pass "$arch: linked under tr_TR.UTF-8, the same executable, the map in the linker's English"
  else
    fail "$arch: linked under tr_TR.UTF-8, another executable or a map in Turkish"
  fi
done

"${tr[@]}" "$python" "$root/tools/release/sbom.py" "$work/bom.json" "$version" \
  "armv7=$dist/lumo-diag-$version-linux-armv7:${builds[armv7]}" "arm64=$dist/lumo-diag-$version-linux-arm64:${builds[arm64]}" \
  "x86_64=$dist/lumo-diag-$version-linux-x86_64:${builds[x86_64]}" 2>"$work/sbom.err"
if cmp -s "$work/bom.json" "$sbom"; then
  pass "bill of materials under tr_TR.UTF-8: the same bytes ($(stat -c %s "$sbom"))"
else
  fail "bill of materials under tr_TR.UTF-8: $(stat -c %s "$work/bom.json" 2>/dev/null || echo no) bytes, under C $(stat -c %s "$sbom")"
  cat "$work/sbom.err"
fi
"${tr[@]}" "$python" "$root/tools/release/notices.py" "$work/notices" "${builds[armv7]}" "${builds[arm64]}" "${builds[x86_64]}" \
  2>"$work/notices.err"
if cmp -s "$work/notices" "$dist/THIRD-PARTY-NOTICES"; then
  pass "notices under tr_TR.UTF-8: the same bytes ($(stat -c %s "$work/notices"))"
else
  fail "notices under tr_TR.UTF-8: $(stat -c %s "$work/notices" 2>/dev/null || echo no) bytes, under C $(stat -c %s "$dist/THIRD-PARTY-NOTICES")"
  cat "$work/notices.err"
fi
mkdir "$work/kit" "$work/released"
"${tr[@]}" "$python" "$root/tools/release/relink-kit.py" "${builds[x86_64]}" x86_64 "$version" "$work/kit" &&
  tar -xzf "$dist/lumo-diag-$version-relink-x86_64.tar.gz" -C "$work/released"
if diff -r "$work/kit" "$work/released" >"$work/kit.diff" 2>&1; then
  pass "x86_64 relink kit under tr_TR.UTF-8: the same files"
else
  fail "x86_64 relink kit under tr_TR.UTF-8 differs"; head -n 20 "$work/kit.diff"
fi
echo "check-locale: $passed passed, $failed failed"
[ "$failed" = 0 ]
