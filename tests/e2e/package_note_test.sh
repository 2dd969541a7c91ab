#!/bin/bash
# The package note of a static executable (.note.package, owner FDO, type
# 0xcafe1a7e): readelf shows it; it is loaded with the program, so that a core
# dump carries it; its JSON names the program, the version the banner shows
# with the commit, the architecture and the libraries inside, with the
# versions that the release's bill of materials gives them when one lies
# beside the file.
APPLIES_TO="armhf arm64 x86_64"  # the release builds; the test build has no note
source "$(dirname "$0")/lib.sh"

declare -A RELEASE_ARCH=([armhf]=armv7 [arm64]=arm64 [x86_64]=x86_64)
notes=$(LC_ALL=C readelf --notes "$BIN")
note=$(awk '/^Displaying notes found in: / { on = ($NF == ".note.package"); next } on' <<<"$notes")
check "readelf: a note of owner FDO, type FDO_PACKAGING_METADATA, in .note.package" \
  grep -qE '^ +FDO +0x[0-9a-f]+[[:space:]]+FDO_PACKAGING_METADATA$' <<<"$note"
# readelf names the type only for 0xcafe1a7e; the bytes say so too (ELF note:
# name size 4, the description's size, the type, then "FDO\0"; little-endian).
check "the note's type is 0xcafe1a7e" \
  grep -q '04000000........7e1afeca46444f00' <<<"$(od -An -tx1 -v "$BIN" | tr -d ' \n')"
segment=$(LC_ALL=C readelf -lW "$BIN" | awk '
  /^Program Headers:/ { ph = 1; next }
  ph && /^  [A-Z]/ && $1 != "Type" { type[n++] = $1 }
  /^ Section to Segment mapping:/ { ph = 0; map = 1; next }
  map && / \.note\.package( |$)/ { print type[$1 + 0] }')
check "the note lies in a NOTE segment, loaded with the program" grep -qx NOTE <<<"$segment"

meta=$(sed -n 's/^ *Packaging Metadata: //p' <<<"$note")
sandbox_up SBX_192=refused
lumo -- x  # an unknown mode: the banner and one line, nothing probed
banner_version=$(head -n 1 "$OUT/stdout" | sed -n 's/^lumo-diag sürüm \([^ ]*\) — .*/\1/p')
name=$(basename "$BIN")
case $name in
  lumo-diag-*-linux-*) release=${name#lumo-diag-}; release=${release%-linux-*} ;;
  *) release="$banner_version-g$(git -C "$ROOT" rev-parse --short=12 HEAD)"
     [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ] && release+=-dirty ;;
esac
sbom=$(ls "$(dirname "$BIN")"/lumo-diag-*.cdx.json 2>/dev/null | head -n 1)
got=$(/usr/bin/python3 - "$meta" "$sbom" "$name" <<'EOF'
import json, sys
meta, sbom, name = sys.argv[1:]
note = json.loads(meta)
print("name", note["name"])
print("version", note["version"])
print("architecture", note["architecture"])
print("components", " ".join(f"{k}={v}" for k, v in sorted(note["components"].items())))
if sbom:
    exe = [e for e in json.load(open(sbom))["components"] if e["name"] == name][0]
    print("sbom", " ".join(f"{c['name']}={c['version']}" for c in sorted(exe["components"], key=lambda c: c["name"])))
EOF
)
field() { sed -n "s/^$1 //p" <<<"$got"; }
expect_eq "note: the program's name" "$(field name)" "lumo-diag"
check "note: the version is the banner's ($banner_version) with the commit" \
  test -n "$banner_version" -a "$(field version)" = "$release" -a "${release%%-g*}" = "$banner_version"
expect_eq "note: the architecture" "$(field architecture)" "${RELEASE_ARCH[$ARCH]}"
expect_eq "note: the libraries inside" "$(field components | sed -E 's/=[^ ]+//g')" \
  "curl glibc libgcc libstdc++ nghttp2 openssl"
if [ -n "$sbom" ]; then
  expect_eq "note: each library's version as in the bill of materials" "$(field components)" "$(field sbom)"
fi
check "note: a few hundred bytes" test "${#meta}" -lt 1024

done_testing
