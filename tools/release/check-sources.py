#!/usr/bin/env python3
"""Checks the release's sources tarball SOURCES and the advisories of its
bill of materials SBOM against it, reading both afresh (not with the
release's own readers):
  - every component of an executable that the tarball must hold (glibc,
    OpenSSL, nghttp2, libcurl) has a directory NAME-VERSION there, whose
    .dsc lists every other file of it with its SHA-256 (or, where Debian's
    archive no longer served the .dsc, Debian's NAME-source package of that
    very version beside the upstream tarball), and every source reference of
    the component names a file of the tarball with its SHA-256;
  - for OpenSSL, nghttp2 and libcurl, every CVE id that Debian's changelog
    (dpkg-parsechangelog) names in the entries of the upstream version built
    is among the bill of materials' vulnerabilities of that component, and no
    patch that changes tests alone is said to resolve one.
  tools/release/check-sources.py SOURCES SBOM"""
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile

SHIPPED = {"glibc", "openssl", "nghttp2", "curl"}
BUILT = {"openssl", "nghttp2", "curl"}
C = {**os.environ, "LC_ALL": "C"}


def dscSums(text):
    m = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", text, re.M)
    return {l.split()[2]: l.split()[0] for l in m.group(1).splitlines() if l.strip()} if m else {}


def upstream(version):
    v = version.split(":", 1)[-1]
    return v.rsplit("-", 1)[0] if "-" in v else v


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n  ", 1)[1])
    tarPath, sbomPath = sys.argv[1:]
    with open(sbomPath, encoding="utf-8") as f:
        bom = json.load(f)
    faults = []
    files = {}     # "dir/name" -> bytes' sha256
    blobs = {}     # "dir/name" -> bytes, for .dsc and Debian's tarballs
    with tarfile.open(tarPath) as t:
        for m in t.getmembers():
            if m.isfile():
                data = t.extractfile(m).read()
                files[m.name] = hashlib.sha256(data).hexdigest()
                if m.name.endswith((".dsc", ".debian.tar.xz", ".debian.tar.gz")):
                    blobs[m.name] = data
    dirs = {n.split("/", 1)[0] for n in files}
    for d in sorted(dirs):
        dscs = [n for n in files if n.startswith(d + "/") and n.endswith(".dsc")]
        if dscs:
            sums = dscSums(blobs[dscs[0]].decode("utf-8", "replace"))
            inside = {n.split("/", 1)[1] for n in files if n.startswith(d + "/")} - {dscs[0].split("/", 1)[1]}
            if inside != set(sums):
                faults.append(f"{d}: holds {sorted(inside)}, its .dsc lists {sorted(sums)}")
            for name, digest in sums.items():
                if files.get(f"{d}/{name}") not in (None, digest):
                    faults.append(f"{d}/{name}: SHA-256 {files[f'{d}/{name}']}, the .dsc says {digest}")
        else:
            package, _, version = d.partition("-")
            debs = [n for n in files if n.startswith(f"{d}/{package}-source_")]
            if len(debs) != 1:
                faults.append(f"{d}: neither a .dsc nor Debian's {package}-source")
                continue
            with tempfile.NamedTemporaryFile(suffix=".deb") as deb:
                with tarfile.open(tarPath) as t:
                    deb.write(t.extractfile(debs[0]).read())
                deb.flush()
                fields = subprocess.run(["dpkg-deb", "-f", deb.name, "Source", "Version"], capture_output=True,
                                        text=True, env=C).stdout.split("\n")
            if fields[:2] != [f"Source: {package}", f"Version: {version}"]:
                faults.append(f"{debs[0]} is not of {package} {version}: {fields[:2]}")

    refs = {}
    for exe in bom.get("components", []):
        for c in exe.get("components", []):
            if c["name"] not in SHIPPED:
                continue
            props = {p["name"]: p["value"] for p in c.get("properties", [])}
            d = f"{props['lumo-diag:debian-source-package']}-{props['lumo-diag:debian-source-version'].split(':', 1)[-1]}"
            if d not in dirs:
                faults.append(f"{exe['name']}: the tarball has no {d}/ for {c['name']}")
                continue
            for r in c.get("externalReferences", []):
                if r["type"] != "source-distribution":
                    continue
                name = r["url"].split("#", 1)[-1]
                if files.get(name) != r["hashes"][0]["content"]:
                    faults.append(f"{exe['name']}/{c['name']}: the source reference {r['url']} is not in the tarball "
                                  f"with its SHA-256")
            if c["name"] in BUILT:
                refs.setdefault((c["name"], d, c["version"]), []).append(c["bom-ref"])

    vulns = {}
    for v in bom.get("vulnerabilities", []):
        for a in v.get("affects", []):
            vulns.setdefault(a["ref"], set()).add(v["id"])
    counts = []
    for (name, d, version), componentRefs in sorted(refs.items()):
        tarballs = [n for n in blobs if n.startswith(d + "/") and ".debian.tar." in n]
        with tarfile.open(fileobj=io.BytesIO(blobs[tarballs[0]])) as t:
            changelog = t.extractfile("debian/changelog").read()
            patches = {m.name.split("/")[-1]: t.extractfile(m).read().decode("utf-8", "replace")
                       for m in t.getmembers() if m.isfile() and m.name.startswith("debian/patches/")}
        with tempfile.NamedTemporaryFile() as f:
            f.write(changelog)
            f.flush()
            out = subprocess.run(["dpkg-parsechangelog", "-l", f.name, "--all", "-S", "Changes"],
                                 capture_output=True, text=True, env=C).stdout
        # the Changes of every entry, each after its own "NAME (VERSION) SUITE; ..." line
        wanted = set()
        parts = re.split(r"^\S+ \(([^)]+)\) .*$", out, flags=re.M)
        for v, text in zip(parts[1::2], parts[2::2]):
            if upstream(v) == upstream(version):
                wanted |= set(re.findall(r"CVE-\d{4}-\d{4,}", text))
        if not wanted:
            faults.append(f"{name}: its changelog names no CVE for upstream {upstream(version)}")
        for ref in componentRefs:
            missing = sorted(wanted - vulns.get(ref, set()))
            if missing:
                faults.append(f"{ref}: the changelog's {', '.join(missing)} are not among its vulnerabilities")
        counts.append(f"{name} {len(wanted)}")
        for exe in bom.get("components", []):
            for c in exe.get("components", []):
                if c["bom-ref"] not in componentRefs:
                    continue
                for p in c.get("pedigree", {}).get("patches", []):
                    text = patches.get(p["diff"]["url"].split("/")[-1], "")
                    changed = [m.split("/", 1)[-1] for m in re.findall(r"^\+\+\+ (\S+)", text, re.M)]
                    if p.get("resolves") and changed and all(re.match(r"(tests?|fuzz)/", f) for f in changed):
                        faults.append(f"{c['bom-ref']}: {p['diff']['url']} changes tests only and resolves "
                                      f"{[r['id'] for r in p['resolves']]}")
    print(f"check-sources: {os.path.basename(tarPath)}: {', '.join(sorted(dirs))}; changelog CVEs of the "
          f"version built, all in the bill of materials: {', '.join(counts)}")
    for fault in faults:
        print(f"check-sources: FAULT: {fault}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
