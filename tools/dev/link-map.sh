#!/bin/bash
# What a static executable is made of: from the link map that a static build
# directory (build/armhf, build/arm64, build/x86_64-static) writes beside
# lumo-diag (lumo-diag.map), the bytes each archive contributes to the
# loaded sections (code, read-only data, data), largest first; with -o N,
# the N largest object files instead. The map is read by the release's own
# reader (tools/release/linkmap.py).
#   tools/dev/link-map.sh [-o N] BUILD_DIR
exec /usr/bin/python3 "$(dirname "$0")/../release/linkmap.py" "$@"
