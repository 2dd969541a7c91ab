#!/bin/bash
# Checks that FILE is a static, stripped executable for ARCH (armv7, arm64 or
# x86_64), as `file` describes it; says what it is otherwise.
#   tools/release/check-static.sh FILE ARCH
set -euo pipefail
file=${1:?usage: check-static.sh FILE ARCH} arch=${2:?usage: check-static.sh FILE ARCH}
case $arch in
  armv7) want='ELF 32-bit LSB executable, ARM, EABI5' ;;
  arm64) want='ELF 64-bit LSB executable, ARM aarch64' ;;
  x86_64) want='ELF 64-bit LSB executable, x86-64' ;;
  *) echo "check-static: unknown architecture $arch" >&2; exit 2 ;;
esac
kind=$(LC_ALL=C file -bL "$file")
if [[ $kind != "$want"*"statically linked"* || $kind != *", stripped" ]]; then
  echo "$file is not a static, stripped $arch executable: $kind" >&2
  exit 1
fi
