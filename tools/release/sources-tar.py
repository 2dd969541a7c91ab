#!/usr/bin/env python3
"""Writes OUT, the release's sources tarball (a plain tar): for glibc and for
each library we build from Debian's sources (OpenSSL, nghttp2, libcurl), the
exact Debian source package the executables hold, in a directory named after
it: its .dsc and every file the .dsc lists (upstream tarballs, signatures,
Debian's tarball with its patches), SHA-256 checked against the .dsc. From
the link maps (tools/release/inventory.py) and the cache's source directory,
fetched with apt when missing (tools/release/sources.py); dates from
SOURCE_DATE_EPOCH.
  tools/release/sources-tar.py OUT BUILD_DIR..."""
import os
import sys

import inventory
import sources


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n  ", 1)[1])
    out, builds = sys.argv[1], sys.argv[2:]
    packages = {}
    for build in builds:
        for c in inventory.componentsOf(build):
            if c["name"] not in sources.SHIPPED:
                continue
            key = (c["sourcePackage"], c["sourceVersion"])
            if key not in packages:
                packages[key] = (sources.directoryOf(c), sources.packageFiles(c))
    names = {c for c, _ in packages}
    if len(names) != len(packages):
        inventory.die(f"two versions of one source package: {sorted(packages)}")
    missing = sorted(set(sources.SHIPPED) - names)
    if missing:
        inventory.die(f"the executables hold no {', '.join(missing)}")
    sources.writeTar(out, list(packages.values()), int(os.environ.get("SOURCE_DATE_EPOCH") or 0))


if __name__ == "__main__":
    main()
