#!/bin/bash
# What the device leaves to a program it starts: no PATH or one with empty or
# relative entries (a planted netstat in the working directory must not run),
# standard input and error closed, a non-blocking standard output; and what
# the tool leaves to the commands it starts: the null device as input, one
# pipe for output and error, no other descriptor.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

# The tool's PATH is changed below; the emulator must still be found.
[ -n "$RUNNER" ] && RUNNER=$(command -v "$RUNNER")
runner=$RUNNER
sandbox_up SBX_192=refused

fx=$OUT/fx
mkdir -p "$fx/opt/planted" "$fx/opt/fake" "$fx/sbx" "$fx/tmp/lumo"
for planted in "$fx/netstat" "$fx/opt/planted/netstat"; do   # the report runs from /
  printf '#!/bin/sh\necho PLANTED-NETSTAT-RAN\n' >"$planted"; chmod 755 "$planted"
done
# An iptables that cannot reach the kernel. It notes the descriptors it
# started with, and what its parent, the tool, holds as standard input and
# error while it runs.
cat >"$fx/opt/fake/iptables" <<'EOS'
#!/bin/bash
io=/opt/lumo-test/io
ls -l /proc/$$/fd >"$io/child-fds"
for fd in 0 2; do echo "$fd $(readlink /proc/$PPID/fd/$fd)"; done >"$io/parent-fds"
echo "iptables: cannot reach the kernel" >&2
exit 1
EOS
chmod 755 "$fx/opt/fake/iptables"
printf '#!/bin/sh\nexec "$@" 0<&- 2>&-\n' >"$fx/sbx/closed.sh"
# Standard output: a pipe marked non-blocking, read only after 2 seconds.
cat >"$fx/sbx/nonblocking.sh" <<'EOS'
#!/bin/bash
perl -e 'use Fcntl; fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV' "$@" |
  { sleep 2; cat; }
EOS
chmod 755 "$fx/sbx/"*.sh
# A configuration of 300 KB, so the report is larger than a pipe holds.
{ echo '{'; for i in $(seq 6000); do printf '  "k%05d": "%040d",\n' "$i" "$i"; done; echo '  "end": true'; echo '}'; } \
  >"$fx/tmp/lumo/xray.json"

not_found=$(missing netstat)
# PATH unset, empty, or only the working directory: netstat is not found.
for path in unset "" "."; do
  if [ "$path" = unset ]; then RUNNER="/usr/bin/env -u PATH $runner"; pass=""
  else RUNNER=$runner; pass="PATH=$path"; fi
  lumo SBX_FIXTURES="$fx" SBX_PASSENV="$pass" --
  expect_clean_exit "PATH $path"
  expect_eq "PATH $path: netstat not found" "$(section 5 | sed -n 2p)" "$not_found"
  check "PATH $path: the planted program did not run" test -z "$(grep PLANTED "$OUT/stdout")"
done
RUNNER=$runner

# A relative entry first: skipped, the search goes on to the absolute ones.
lumo SBX_FIXTURES="$fx" SBX_PASSENV="PATH=opt/planted:/usr/sbin:/usr/bin:/sbin:/bin" --
expect_clean_exit "relative PATH entry"
expect_eq "relative PATH entry: the system's netstat runs" "$(section 5 | sed -n 2p)" "    Active Internet connections (only servers)"
check "relative PATH entry: the planted program did not run" test -z "$(grep PLANTED "$OUT/stdout")"

# fds FILE: the "FD TARGET" lines the stand-in iptables wrote to FILE, "pipe:[N]" as "pipe".
fds() { sed 's/:\[[0-9]*\]$//' "$OUT/io/$1" 2>/dev/null; }
# child_fds NAME: the descriptors iptables started with (from its ls -l listing;
# bash's own script descriptor, 255, left out).
child_fds() {
  expect_eq "$1: a command gets the null device as input, one pipe for its output, nothing else" \
    "$(awk 'NR > 1 && $9 != 255 {sub(/:\[[0-9]+\]$/, "", $11); print $9, $11}' "$OUT/io/child-fds" 2>/dev/null)" \
    "0 /dev/null
1 pipe
2 pipe"
}

# An ordinary start: what a command gets.
rm -f "$OUT/io/child-fds"
lumo SBX_FIXTURES="$fx" SBX_PASSENV="PATH=/opt/fake:/usr/sbin:/usr/bin:/sbin:/bin" --
expect_clean_exit "ordinary start"
child_fds "ordinary start"

# Started with standard input and error closed: a command's own error
# message still reaches the report, and while it runs the tool's standard
# input and error are the null device (not a file or pipe of its own that
# took their numbers).
rm -f "$OUT/io/child-fds" "$OUT/io/parent-fds"
RUNNER="/bin/sh /sbx/closed.sh $runner"
lumo SBX_FIXTURES="$fx" SBX_PASSENV="PATH=/opt/fake:/usr/sbin:/usr/bin:/sbin:/bin" --
RUNNER=$runner
expect_eq "closed descriptors: exit status" "$(cat "$OUT/rc")" 0
expect_eq "closed descriptors: iptables' message" "$(section 6 | sed -n 1,2p)" "  \$ iptables -t nat -S
    iptables: cannot reach the kernel"
expect_eq "closed descriptors: the tool's standard input and error while a command runs" "$(fds parent-fds)" "0 /dev/null
2 /dev/null"
child_fds "closed descriptors"

# A non-blocking standard output that fills up: nothing is lost.
RUNNER="/sbx/nonblocking.sh $runner"
lumo SBX_FIXTURES="$fx" --
RUNNER=$runner
expect_clean_exit "non-blocking output"
check "non-blocking output: the whole configuration" test "$(section 4 | wc -l)" -ge 6003
check "non-blocking output: the report reaches its end" test "$(tail -n 1 "$OUT/stdout")" = "Bitti. Çıktının tamamını gönder."

done_testing
