#!/usr/bin/env python3
"""Writes the release's bill of materials, CycloneDX 1.6 JSON, to OUT: each
executable with its SHA-256 and, nested in it, the components linked into it
(name, Debian version, source package and version, the SHA-256 of the source
files, the patches applied, the licence, the files the linker took), and the
compiler and linker that built them. From the link maps, the stamps of our
builds and dpkg (tools/release/inventory.py); dates from SOURCE_DATE_EPOCH.
  tools/release/sbom.py OUT VERSION ARCH=EXECUTABLE:BUILD_DIR...
BUILD_DIR is the executable's CMake build (its lumo-diag.map and CMakeCache.txt)."""
import datetime
import json
import os
import re
import sys
import urllib.parse
import uuid

import inventory

SPEC = "1.6"


def purlVersion(version):
    return urllib.parse.quote(version, safe="")


def purl(c):
    """Package URL of the component: the Debian binary package it came from,
    or the source package we built."""
    distro = f"distro={c['suite']}"
    if c["binaryPackage"]:
        name, _, arch = c["binaryPackage"].partition(":")
        arch = arch or "all"
        upstream = c["sourcePackage"]
        if c["sourceVersion"] != c["version"]:
            upstream += "@" + c["sourceVersion"]
        return (f"pkg:deb/debian/{name}@{purlVersion(c['version'])}?arch={arch}&{distro}"
                f"&upstream={urllib.parse.quote(upstream, safe='')}")
    return f"pkg:deb/debian/{c['sourcePackage']}@{purlVersion(c['version'])}?arch=source&{distro}"


def licenses(expression):
    if re.fullmatch(r"[A-Za-z0-9.+-]+", expression):
        return [{"license": {"id": expression, "acknowledgement": "declared"}}]
    return [{"expression": expression, "acknowledgement": "declared"}]


def component(c, parent):
    ref = f"{parent}/{c['name']}"
    sources = c["sourceFiles"] or inventory.sourceFiles(c["sourcePackage"], c["sourceVersion"])
    out = {
        "type": "library",
        "bom-ref": ref,
        "name": c["name"],
        "version": c["version"],
        "licenses": licenses(c["license"]),
        "purl": purl(c),
    }
    if c["cpe"]:
        out["cpe"] = f"cpe:2.3:a:{c['cpe']}:{c['upstream']}:*:*:*:*:*:*:*"
    out["externalReferences"] = [
        {"type": "source-distribution", "url": name,
         "comment": f"Debian source package {c['sourcePackage']} {c['sourceVersion']}",
         "hashes": [{"alg": "SHA-256", "content": digest}]}
        for name, digest in sources]
    patches = [{"type": "unofficial", "diff": {"url": path}} for path, _ in c["patches"]]
    # Debian's patches: those named after an advisory are its fix, taken from upstream.
    for name in c["debianPatches"]:
        cves = sorted(set(re.findall(r"CVE-\d{4}-\d{4,}", name)))
        patch = {"type": "backport" if cves else "unofficial", "diff": {"url": f"debian/patches/{name}"}}
        if cves:
            patch["resolves"] = [{"type": "security", "id": cve} for cve in cves]
        patches.append(patch)
    pedigree = {}
    if c["builtUsing"]:
        pedigree["ancestors"] = [
            {"type": "library", "name": m.group(1), "version": m.group(2),
             "purl": f"pkg:deb/debian/{m.group(1)}@{purlVersion(m.group(2))}?arch=source"}
            for m in re.finditer(r"([a-z0-9][a-z0-9.+-]*) \(= ([^)]+)\)", c["builtUsing"])]
    if patches:
        pedigree["patches"] = patches
    if pedigree:
        out["pedigree"] = pedigree
    properties = [("lumo-diag:debian-source-package", c["sourcePackage"]),
                  ("lumo-diag:debian-source-version", c["sourceVersion"])]
    if c["binaryPackage"]:
        properties.append(("lumo-diag:debian-binary-package", c["binaryPackage"]))
    properties += [("lumo-diag:patch-sha256", f"{path} {digest}") for path, digest in c["patches"]]
    out["properties"] = [{"name": n, "value": v} for n, v in properties]
    out["evidence"] = {"occurrences": [{"location": f} for f in c["files"]]}
    return out


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.split("\n  ", 1)[1])
    out, version = sys.argv[1:3]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or 0)
    executables = []
    tools = {}
    for arg in sys.argv[3:]:
        arch, _, rest = arg.partition("=")
        exe, _, build = rest.partition(":")
        if arch not in inventory.DEBIAN_ARCH or not exe or not build:
            sys.exit(f"sbom.py: not ARCH=EXECUTABLE:BUILD_DIR: {arg}")
        comps = inventory.components(os.path.join(build, "lumo-diag.map"), build, inventory.buildEntries(build))
        name = os.path.basename(exe)
        executables.append({
            "type": "application",
            "bom-ref": name,
            "name": name,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": inventory.sha256(exe)}],
            "properties": [{"name": "lumo-diag:architecture", "value": arch}],
            "components": [component(c, name) for c in comps],
        })
        for package, toolVersion in inventory.buildTools(inventory.DEBIAN_ARCH[arch]):
            tools.setdefault((package, toolVersion), []).append(arch)
    hostArch = inventory.run("dpkg", "--print-architecture").strip()
    codename = inventory.debianCodename()
    toolComponents = []
    for (package, toolVersion), archs in sorted(tools.items()):
        name = package.split(":")[0]
        toolComponents.append({
            "type": "application",
            "name": name,
            "version": toolVersion,
            "purl": f"pkg:deb/debian/{name}@{purlVersion(toolVersion)}?arch={hostArch}&distro={codename}",
            "properties": [{"name": "lumo-diag:built", "value": " ".join(archs)}],
        })
    hashes = " ".join(e["hashes"][0]["content"] for e in executables)
    bom = {
        "$schema": f"http://cyclonedx.org/schema/bom-{SPEC}.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": SPEC,
        "serialNumber": uuid.uuid5(uuid.NAMESPACE_URL, f"lumo-diag {version} {hashes}").urn,
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
                                          .strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": toolComponents},
            "component": {"type": "application", "bom-ref": f"lumo-diag-{version}", "name": "lumo-diag",
                          "version": version},
        },
        "components": executables,
        "dependencies": [{"ref": f"lumo-diag-{version}", "dependsOn": [e["bom-ref"] for e in executables]}] + [
            {"ref": e["bom-ref"], "dependsOn": [c["bom-ref"] for c in e["components"]]} for e in executables],
    }
    with open(out, "w", encoding="utf-8") as f:
        json.dump(bom, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
