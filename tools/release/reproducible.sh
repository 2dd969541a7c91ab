#!/bin/bash
# Checks that the release is reproducible: builds it again from a fresh clone
# of this commit, in another directory, later, with another umask, time zone
# and locale (tr_TR.UTF-8), and compares every file with DIST's byte for byte (the
# executables, the bill of materials, the notices, the relink kits,
# SHA256SUMS). When the working tree has changes to tracked files, DIST is
# not this commit's release: two fresh clones are built and compared with
# each other instead.
#   tools/release/reproducible.sh DIST
# The clones reuse the machine's cache of third-party builds (OpenSSL,
# libcurl: LUMO_CACHE, see tools/deps/dep-frame.bash), whose entries are keyed by
# version and settings; with REPRODUCIBLE_DEPS=fresh (or the older
# REPRODUCIBLE_CURL=fresh) they build their own too, in an empty cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:?usage: reproducible.sh DIST}" && pwd)
commit=$(git -C "$root" rev-parse HEAD)
work=$(mktemp -d /tmp/lumo-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

caches=()
if [ "${REPRODUCIBLE_DEPS:-${REPRODUCIBLE_CURL:-}}" = fresh ]; then
  caches=(LUMO_CACHE="$work/cache")
fi

# A locale whose words and letters differ from the C locale's (ld translates
# its link map's headings; Turkish has a dotted and a dotless i), compiled
# from Debian's locales into the cache.
locpath=$(bash "$root/tools/release/locale.sh" tr_TR.UTF-8)

# release DIR UMASK TZ LOCALE: a fresh clone of the commit at DIR, its release
# built there (the build's output in DIR.log).
release() {
  local src=$1 log=$1.log
  mkdir -p "$(dirname "$src")"
  git clone -q --no-checkout "$root" "$src"
  git -C "$src" checkout -q --detach "$commit"
  echo "reproducible: building $commit in $src (umask $2, TZ=$3, LC_ALL=$4)"
  (cd "$src" && umask "$2" && TZ=$3 LC_ALL=$4 LOCPATH=$locpath make --no-print-directory release RELEASE_ONLY=1 "${caches[@]}" \
     >"$log" 2>&1) ||
    { tail -n 40 "$log" >&2; echo "reproducible: the build in $src failed" >&2; exit 1; }
}

# compare A B: the same files in A and B, each byte for byte.
compare() {
  local a=$1 b=$2 f bad=0
  if [ "$(ls "$a")" != "$(ls "$b")" ]; then
    echo "reproducible: the releases hold other files:" >&2
    diff <(ls "$a") <(ls "$b") >&2
    return 1
  fi
  for f in $(ls "$a"); do
    if cmp -s "$a/$f" "$b/$f"; then
      echo "reproducible: $f identical ($(stat -c %s "$a/$f") bytes, sha256 $(sha256sum <"$a/$f" | cut -c1-16))"
    else
      echo "reproducible: $f DIFFERS" >&2; bad=1
    fi
  done
  return $bad
}

release "$work/one/a/much/longer/path/to/lumo-diag" 0077 Asia/Tokyo tr_TR.UTF-8
if [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  compare "$dist" "$work/one/a/much/longer/path/to/lumo-diag/dist"
else
  echo "reproducible: the working tree has changes, so $dist is not $commit's; a second clone instead"
  release "$work/two/lumo-diag" 0022 UTC C
  compare "$work/two/lumo-diag/dist" "$work/one/a/much/longer/path/to/lumo-diag/dist"
fi
