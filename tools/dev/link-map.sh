#!/bin/bash
# What a static executable is made of: from the link map that a static build
# directory (build/armhf, build/arm64, build/x86_64-static) writes beside
# lumo-diag (lumo-diag.map), the bytes each archive contributes to the
# loaded sections (code, read-only data, data), largest first; with -o N,
# the N largest object files instead.
#   tools/dev/link-map.sh [-o N] BUILD_DIR
set -euo pipefail
objects=0
[ "${1:-}" = -o ] && { objects=$2; shift 2; }
map=${1:?usage: link-map.sh [-o N] BUILD_DIR}/lumo-diag.map
[ -f "$map" ] || { echo "link-map: no $map (build the directory first)" >&2; exit 2; }
awk -v objects="$objects" '
  function hex(s,   v, i, c) {
    v = 0; s = tolower(substr(s, 3))
    for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)) - 1; v = v * 16 + c }
    return v
  }
  /^Linker script and memory map/ { on = 1; next }
  !on { next }
  # an output section: only what is loaded counts
  /^\.[a-zA-Z_.]+/ && $0 !~ /^ / {
    out = $1
    loaded = (out ~ /^\.(text|rodata|data|data\.rel\.ro|init_array|fini_array|tdata|eh_frame|gcc_except_table)$/)
  }
  # an input section: " .name 0xADDR 0xSIZE file", or its name alone on the line before
  /^ [^ ]/ && NF == 1 { pending = 1; next }
  {
    if (!loaded) { pending = 0; next }
    n = NF
    if ((pending && n >= 3 && $1 ~ /^0x/) || (!pending && n >= 4 && $2 ~ /^0x/ && $1 ~ /^\./)) {
      size = pending ? hex($2) : hex($3)
      file = pending ? $3 : $4
      for (i = (pending ? 4 : 5); i <= n; i++) file = file " " $i
      if (size > 0) {
        lib = file
        if (lib ~ /\(/) { sub(/\(.*/, "", lib) } else if (lib ~ /\.o$/) lib = "(objects of the tool)"
        sub(/.*\//, "", lib)
        bylib[lib] += size; byobj[file] += size; total += size
      }
    }
    pending = 0
  }
  END {
    if (objects > 0) { for (f in byobj) printf "%d\t%s\n", byobj[f], f }
    else {
      for (l in bylib) printf "%d\t%s\t%.1f %%\n", bylib[l], l, 100 * bylib[l] / total
      printf "%d\t(all)\t100 %%\n", total
    }
  }' "$map" | sort -rn | { if [ "$objects" -gt 0 ]; then head -n "$objects"; else cat; fi; }
