#!/bin/bash
# The report frame and the mode choice, from the outside.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

sandbox_up SBX_192=refused

lumo -- 
expect_clean_exit "full report"
expect_frame "full report: frame lines in order"
check "full report: each heading follows an empty line" \
  test "$(printf '%s' "$STDOUT" | grep -B1 -E '^[1-7]\. ' | grep -cx '')" = 7
check "full report: ends with an empty line and the closing line" \
  test "$(printf '%s' "$STDOUT" | tail -n 2)" = "
Bitti. Çıktının tamamını gönder."

for arg in CPU cpu5 "" "$(printf 'x\ty\x01\xff\xc3')" 'a"b\c'; do
  lumo -- "$arg"
  expect_clean_exit "unknown mode $(printf '%q' "$arg")"
  case $arg in
    CPU) q='"CPU"' ;; cpu5) q='"cpu5"' ;; "") q='""' ;; a*) q='"a\"b\\c"' ;; *) q='"x\ty\x01\xff\xc3"' ;;
  esac
  expect_eq "unknown mode $(printf '%q' "$arg"): output" "$STDOUT" "$BANNER
bilinmeyen mod $q
"
done

done_testing
