#!/bin/bash
# What a listing program that the report starts receives: standard input,
# output and error, nothing else, on every kernel (close_range marks
# descriptors close-on-exec only from Linux 5.11 on; before 5.9 it is
# missing), whatever the tool was started with (here 10 and 251) and whatever
# it holds open itself at that moment (DoH connections left idle). And by
# then, after every handshake, the report holds no randomness device open,
# even on a kernel without getrandom (3.10), where OpenSSL reads one.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

sandbox_up SBX_192=refused

FX=$OUT/fx
mkdir -p "$FX/usr/local/bin" "$FX/sbx"
# netstat lists what it received (the device's PATH finds /usr/local/bin first).
gcc -O1 -o "$FX/usr/local/bin/netstat" "$E2E_DIR/fd_list.c" || fail "build the descriptor-listing netstat"
# The tool started with descriptors 10 (/dev/null) and 251 (a pipe) open, not close-on-exec.
cat >"$FX/sbx/inherit.pl" <<'EOS'
#!/usr/bin/perl
use POSIX ();
pipe(my $r, my $w) or die "pipe: $!";
open(my $null, '<', '/dev/null') or die "/dev/null: $!";
defined POSIX::dup2(fileno($null), 10) or die "dup2: $!";
defined POSIX::dup2(fileno($w), 251) or die "dup2: $!";
exec { $ARGV[0] } @ARGV or die "exec: $!";
EOS
chmod +x "$FX/sbx/inherit.pl"
runner=$RUNNER RUNNER="/sbx/inherit.pl $RUNNER"

# Only the kinds of what netstat received: pipe and socket numbers vary.
received() { section 5 | sed -E 's/ (pipe|socket):\[[0-9]+\]$/ \1/'; }
WANT='  $ netstat -ln
    0 /dev/null
    1 pipe
    2 pipe'

for kernel in current 5.10 4.4 3.10; do
  knobs=()
  [ $kernel = current ] || knobs=(SBX_KERNEL=$kernel)
  lumo SBX_FIXTURES="$FX" "${knobs[@]}" --
  expect_clean_exit "$kernel kernel"
  check "$kernel kernel: the report reaches its end" test "$(tail -n 1 "$OUT/stdout")" = "Bitti. Çıktının tamamını gönder."
  expect_eq "$kernel kernel: netstat gets only standard input, output and error" "$(received)" "$WANT"
done
RUNNER=$runner

done_testing
