#!/bin/bash
# Binary sizes: the shipped ARM binary (must be static and stripped) beside a
# static, stripped ARM C++ "hello" built the same way, the static x86-64
# release binary, and the native test build as it is and stripped.
#   bash bench/sizes.sh NATIVE_BIN ARMHF_BIN STATIC_BIN   (rows on standard output)
set -euo pipefail
native=$(readlink -f "$1") armhf=$(readlink -f "$2") static=$(readlink -f "$3")
work=$(mktemp -d /tmp/lumo-bench-sizes.XXXXXX)
trap 'rm -rf "$work"' EXIT

size() { stat -c %s "$1"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB (%d bytes)", b / 1048576, b }'; }
row() { local IFS=$'\t'; printf '%s\n' "binary size	$*"; }

printf '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n' >"$work/hello.cpp"
arm-linux-gnueabihf-g++ -std=c++23 -Os -ffunction-sections -fdata-sections -Wl,--gc-sections -static -s \
  -B/usr/lib/arm-linux-gnueabihf/ -L/usr/lib/arm-linux-gnueabihf -o "$work/hello" "$work/hello.cpp"
cp "$native" "$work/native" && strip "$work/native"

kind=$(file -L "$armhf")
check="static, stripped"
echo "$kind" | grep -q 'ARM, EABI5.*statically linked' || check="NOT a static ARM executable"
echo "$kind" | grep -q ', stripped' || check="$check; NOT stripped"
row "bytes" "armhf" "$(mib "$(size "$armhf")")" \
  "$check; static stripped ARM C++ hello: $(mib "$(size "$work/hello")")"
check="static, stripped"
bash "$(dirname "$0")/../tools/release/check-static.sh" "$static" x86_64 2>/dev/null || check="NOT a static, stripped x86-64 executable"
row "bytes" "x86-64 static" "$(mib "$(size "$static")")" "$check; as released"
libs=$(ldd "$native" 2>/dev/null | grep -c "=>" || :)
row "bytes" "native" "$(mib "$(size "$native")")" \
  "test build, not shipped: linked dynamically ($libs shared libraries), debug information kept"
row "bytes" "native, stripped copy" "$(mib "$(size "$work/native")")" "reference"
