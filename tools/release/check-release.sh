#!/bin/bash
# Checks what the release in DIST says of itself against the builds it came
# from (their CMake build directories):
#   - the bill of materials is valid CycloneDX (the published JSON schema, from
#     npm: tools/release/cyclonedx-schema.sh) and names every library of each link map
#     (tools/release/check-sbom.py);
#   - each relink kit, its README followed line by line (the packages it names
#     installed at their versions, then its commands run as written in an empty
#     directory), links an executable byte-identical to the release file;
#   - the sources tarball holds the source packages of glibc, OpenSSL, nghttp2
#     and libcurl as linked, each checked against its .dsc, and every CVE that
#     their changelogs name for the version built is in the bill of materials
#     (tools/release/check-sources.py);
#   - THIRD-PARTY-NOTICES is the one committed at the top of the clone;
#   - SHA256SUMS covers every other file of DIST, and each one matches.
# The package note of each executable is read back by the end-to-end scenario
# package_note, which compares it with the banner.
#   tools/release/check-release.sh DIST ARMV7_BUILD ARM64_BUILD X86_64_BUILD
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 4 ] || { echo "usage: check-release.sh DIST ARMV7_BUILD ARM64_BUILD X86_64_BUILD" >&2; exit 2; }
dist=$(cd "$1" && pwd)
declare -A builds=([armv7]=$2 [arm64]=$3 [x86_64]=$4)
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }

sbom=$(ls "$dist"/lumo-diag-*.cdx.json 2>/dev/null)
schema=$(bash "$root/tools/release/cyclonedx-schema.sh")
if [ -n "$sbom" ] && [ -n "$schema" ] &&
   /usr/bin/python3 "$root/tools/release/check-sbom.py" "$sbom" "$schema" \
     "armv7=${builds[armv7]}" "arm64=${builds[arm64]}" "x86_64=${builds[x86_64]}"; then
  pass "bill of materials: valid CycloneDX, every library the linker takes (ld --trace, ar t) in it"
else
  fail "bill of materials ($sbom)"
fi

work=$(mktemp -d /tmp/lumo-check-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
# follow_readme KIT_TGZ DIR: does in DIR what the kit's README says, with
# the packages it names checked to be installed at their versions.
follow_readme() {
  local readme line pkg want got
  readme=$(tar -xzOf "$1" --wildcards '*/README') || return 1
  line=$(sed -n 's/^    apt-get install //p' <<<"$readme")
  [ -n "$line" ] || { echo "the README names no packages"; return 1; }
  for pkg in $line; do
    want=${pkg##*=}
    got=$(LC_ALL=C dpkg-query -W -f='${Version}' "${pkg%=*}" 2>/dev/null)
    [ "$got" = "$want" ] || { echo "the README wants ${pkg%=*} $want, installed: ${got:-none}"; return 1; }
  done
  cp "$1" "$2/"
  # the README's own commands, after the package line, as written
  (cd "$2" && sed -n '/^    apt-get install /,/^$/{/^    apt-get install /d;/^$/d;s/^    //p}' <<<"$readme" |
     timeout 300 sh -eux) >"$2.log" 2>&1
}

for arch in armv7 arm64 x86_64; do
  kit=$(ls "$dist"/lumo-diag-*-relink-$arch.tar.gz 2>/dev/null)
  exe=$(ls "$dist"/lumo-diag-*-linux-$arch 2>/dev/null)
  name=$(basename "$kit" .tar.gz)
  mkdir "$work/$arch"
  if [ -z "$kit" ] || [ -z "$exe" ]; then
    fail "$arch: no relink kit or no executable in $dist"
  elif [ "$(tar -tzf "$kit" | cut -d/ -f1 | sort -u)" != "$name" ]; then
    fail "$arch: $kit does not unpack into one directory $name"
  elif ! follow_readme "$kit" "$work/$arch"; then
    fail "$arch: the relink kit's README, followed, did not link"; grep -v 'warning: Using\|: in function' "$work/$arch.log" | tail -n 20
  elif cmp -s "$work/$arch/$name/lumo-diag" "$exe"; then
    pass "$arch: the relink kit's README, followed, links $(basename "$exe") byte for byte"
  else
    fail "$arch: the relink kit links another file than $(basename "$exe")"
  fi
done

sources=$(ls "$dist"/lumo-diag-*-sources.tar 2>/dev/null)
if [ -n "$sources" ] && [ -n "$sbom" ] && /usr/bin/python3 "$root/tools/release/check-sources.py" "$sources" "$sbom"; then
  pass "sources: glibc, OpenSSL, nghttp2 and libcurl as linked; the changelogs' CVEs in the bill of materials"
else
  fail "sources tarball (${sources:-none}) or the advisories of the bill of materials"
fi

if cmp -s "$dist/THIRD-PARTY-NOTICES" "$root/THIRD-PARTY-NOTICES"; then
  pass "THIRD-PARTY-NOTICES: the release's is the one committed"
else
  fail "THIRD-PARTY-NOTICES: the release's differs from the one committed (when the libraries changed: cp $dist/THIRD-PARTY-NOTICES $root/ and commit it)"
  diff "$root/THIRD-PARTY-NOTICES" "$dist/THIRD-PARTY-NOTICES" | head -n 20
fi

listed=$(cut -d' ' -f3- "$dist/SHA256SUMS" | sort)
present=$(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort)
if [ "$listed" = "$present" ] && (cd "$dist" && sha256sum --quiet -c SHA256SUMS); then
  pass "SHA256SUMS: every file of $dist, each one matching"
else
  fail "SHA256SUMS does not cover every file of $dist, or a file does not match"
  diff <(echo "$listed") <(echo "$present")
fi
echo "release-check: $passed passed, $failed failed"
[ "$failed" = 0 ]
