#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES to OUT: the copyright notices and licences of
every library linked into the release executables, as their source packages
ship them (the upstream licence file and Debian's debian/copyright, which
Debian installs as /usr/share/doc/PACKAGE/copyright), then the full texts of
the licences those files refer to in /usr/share/common-licenses. The same
text is given once. From the link maps and tools/release/inventory.py.
  tools/release/notices.py OUT BUILD_DIR..."""
import hashlib
import os
import re
import sys

import inventory
import sources

RULE = "=" * 76
INTRO = """\
THIRD-PARTY NOTICES

Each lumo-diag executable (linux-armv7, linux-arm64, linux-x86_64) holds the
libraries below, linked statically. Their copyright notices and licences
follow as their source packages ship them: the upstream licence file and
Debian's debian/copyright (installed as /usr/share/doc/PACKAGE/copyright).
The full texts of the licences those files refer to come last.

GNU C Library (glibc): lumo-diag-VERSION-relink-ARCH.tar.gz of each release
holds the program's object files, the other static libraries and the link
command, so that the executable can be linked again against a modified glibc;
lumo-diag-VERSION-sources.tar holds the source of the glibc linked (and of
OpenSSL, nghttp2 and libcurl as built). The terms under which lumo-diag is
released permit the recipient to modify the executable for their own use and
to reverse engineer it to debug such modifications (GNU LGPL 2.1, section 6).
"""


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n  ", 1)[1])
    out, builds = sys.argv[1], sys.argv[2:]
    comps = {}
    for build in builds:
        for c in inventory.componentsOf(build):
            comps.setdefault(c["name"], []).append(c)

    if not comps:
        inventory.die("the link maps name no library: the notices would be empty")
    # the same text whatever the order of the builds given
    for name in comps:
        comps[name].sort(key=lambda c: (c["binaryPackage"] or "", c["version"], c["root"] or ""))
    summary = []
    texts = {}   # sha256 -> [text, [labels]]
    order = []
    for name in sorted(comps):
        parts = []
        for c in comps[name]:
            for part in sources.licenceOf(c).split(" AND "):
                if part not in parts:
                    parts.append(part)
        packages = sorted({c["sourcePackage"] for c in comps[name]})
        summary.append(f"  {name:<11} {' AND '.join(parts):<42} Debian source: {', '.join(packages)}")
        for c in comps[name]:
            for path, label in c["licenseFiles"]:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                key = hashlib.sha256(text.encode()).hexdigest()
                if key not in texts:
                    texts[key] = [text, []]
                    order.append(key)
                heading = f"{name}: {label}"
                if heading not in texts[key][1]:
                    texts[key][1].append(heading)

    # The licence texts the files above refer to, once each.
    referred = {}
    for key in order:
        for n in re.findall(r"/usr/share/common-licenses/([A-Za-z0-9][A-Za-z0-9.+_-]*[A-Za-z0-9+])", texts[key][0]):
            path = f"/usr/share/common-licenses/{n}"
            if not os.path.isfile(path):
                inventory.die(f"{path}, named in {texts[key][1][0]}, is missing")
            referred.setdefault(os.path.realpath(path), {os.path.realpath(path)}).add(path)

    with open(out, "w", encoding="utf-8") as f:
        f.write(INTRO + "\n" + "\n".join(summary) + "\n")
        for key in order:
            text, headings = texts[key]
            f.write(f"\n\n{RULE}\n" + "\n".join(headings) + f"\n{RULE}\n\n" + text.rstrip("\n") + "\n")
        for real in sorted(referred):
            with open(real, encoding="utf-8") as g:
                text = g.read()
            names = " = ".join(sorted(referred[real]))
            f.write(f"\n\n{RULE}\n{names}\n{RULE}\n\n" + text.rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
