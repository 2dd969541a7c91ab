#!/bin/bash
# The dependency builds' frame (tools/deps/dep-frame.bash), on fake cache
# entries in a scratch cache (nothing is built or fetched):
#   - frame_reuse answers whether it reused the entry and leaves ending the
#     script to its caller;
#   - a finished build removes only the entry its own link led to before,
#     never another clone's, and not one used in the last half hour.
#   bash tests/build/dep_frame_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/lumo-dep-frame.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0
pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /'; }

# frame SCRIPT: runs SCRIPT (bash) with the frame sourced, for a library
# "fake" of amd64 whose link is $work/link, the cache $work/cache.
frame() {
  LUMO_CACHE=$work/cache bash -c "DEP=fake; . '$root/tools/deps/dep-frame.bash'
    ARCH=amd64 LINK=$work/link
    entry() { KEY=fake-1-amd64-\$1; ENTRY=\$LUMO_CACHE/\$KEY; STAMP=\$ENTRY/build.stamp; }
    $1" 2>&1
}
mkdir -p "$work/cache/fake-1-amd64-old" "$work/cache/fake-1-amd64-other" "$work/cache/fake-1-amd64-done"
for e in old other done; do echo "key: fake-1-amd64-$e" >"$work/cache/fake-1-amd64-$e/build.stamp"; touch "$work/cache/fake-1-amd64-$e/lib.a"; done

out=$(frame 'entry done; frame_reuse lib.a && echo "reused, and the script goes on"')
[[ $out == *"reused, and the script goes on"* && $(readlink "$work/link") == "$work/cache/fake-1-amd64-done" ]] &&
  pass "frame_reuse of a complete entry links it, succeeds and returns to its caller" ||
  fail "frame_reuse of a complete entry links it, succeeds and returns to its caller" "$out"
out=$(frame 'entry missing; frame_reuse lib.a || echo "status $?"')
[[ $out == *"status 1"* ]] && pass "frame_reuse of an entry not built fails" || fail "frame_reuse of an entry not built fails" "$out"

# A build of a new entry, the link on "old" before; "other" is another clone's.
ln -sfn "$work/cache/fake-1-amd64-old" "$work/link"
touch -d '2 hours ago' "$work/cache"/fake-1-amd64-*/build.stamp
finish='entry new; frame_begin lib.a; mkdir -p "$WORK/stage"; touch "$WORK/stage/lib.a"
  STAMP_LINES=("package: fake"); frame_finish "$WORK/stage" lib.a'
out=$(frame "$finish")
if [ -d "$work/cache/fake-1-amd64-new" ] && [ ! -e "$work/cache/fake-1-amd64-old" ] && [ -d "$work/cache/fake-1-amd64-other" ] &&
   [ "$(readlink "$work/link")" = "$work/cache/fake-1-amd64-new" ]; then
  pass "a finished build removes the entry its link led to, not another clone's"
else
  fail "a finished build removes the entry its link led to, not another clone's" "$out
$(ls -a "$work/cache")"
fi
# The same with the superseded entry used a minute ago: it stays.
rm -rf "$work/cache/fake-1-amd64-new"
mkdir -p "$work/cache/fake-1-amd64-old" && echo "key: old" >"$work/cache/fake-1-amd64-old/build.stamp"
touch -d '2 hours ago' "$work/cache/fake-1-amd64-old/build.stamp"
touch "$work/cache/fake-1-amd64-old/.used"
ln -sfn "$work/cache/fake-1-amd64-old" "$work/link"
out=$(frame "$finish")
[ -d "$work/cache/fake-1-amd64-old" ] && pass "an entry used in the last half hour stays" ||
  fail "an entry used in the last half hour stays" "$out"
echo "dep-frame: $passed passed, $failed failed"
[ "$failed" = 0 ]
