#!/usr/bin/env python3
"""Prints the JSON of the package note (.note.package) of the executable about
to be linked for ARCH (armv7, arm64, x86_64): its name, VERSION and the
versions of the libraries it will hold (tools/release/inventory.py).
  tools/release/package-note.py ARCH VERSION OPENSSL_DIR CURL_DIR NGHTTP2_DIR"""
import sys

import inventory

if len(sys.argv) != 6 or sys.argv[1] not in inventory.DEBIAN_ARCH:
    sys.exit(__doc__.split("\n  ", 1)[1])
arch, version, openssl, curl, nghttp2 = sys.argv[1:]
comps = inventory.expectedComponents(inventory.DEBIAN_ARCH[arch], [openssl, nghttp2, curl])
print(inventory.noteJson("lumo-diag", version, arch, comps))
