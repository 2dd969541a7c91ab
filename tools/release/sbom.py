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
import sources as sources_

SPEC = "1.6"


def purlVersion(version):
    return urllib.parse.quote(version, safe="")


def purl(c):
    """Package URL of the component: the Debian binary package it came from,
    or the source package we built; distro as syft and Trivy write it
    (debian-12)."""
    distro = f"distro=debian-{inventory.debianRelease(c['suite'])}"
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


def cpe(vendorProduct, upstream):
    return f"cpe:2.3:a:{vendorProduct}:{upstream}:*:*:*:*:*:*:*"


def component(c, parent, tarball, shipped, fixes):
    """The CycloneDX component of C inside the executable PARENT. TARBALL: the
    release's sources tarball, which holds the source packages SHIPPED;
    FIXES: {patch: [cve]} of Debian's patches."""
    ref = f"{parent}/{c['name']}"
    sources = c["sourceFiles"] or inventory.sourceFiles(c["sourcePackage"], c["sourceVersion"])
    out = {
        "type": "library",
        "bom-ref": ref,
        "supplier": inventory.DEBIAN,
        "manufacturer": inventory.UPSTREAM[c["name"]],
        "name": c["name"],
        "version": c["version"],
        "licenses": licenses(sources_.licenceOf(c)),
        "purl": purl(c),
    }
    if c["cpe"]:
        out["cpe"] = cpe(c["cpe"][0], c["upstream"])
    where = f"apt-get source {c['sourcePackage']}={c['sourceVersion']}"
    if c["name"] in shipped:
        directory = sources_.directoryOf(c)
        out["externalReferences"] = [
            {"type": "source-distribution", "url": f"{tarball}#{directory}/{name}",
             "comment": f"Debian source package {c['sourcePackage']} {c['sourceVersion']} ({where}), "
                        f"in the release's {tarball}",
             "hashes": [{"alg": "SHA-256", "content": digest}]}
            for name, digest, _ in sources_.packageFiles(c)]
    else:
        out["externalReferences"] = [
            {"type": "source-distribution", "url": inventory.sourceUrl(c["sourcePackage"], c["sourceVersion"], name),
             "comment": f"Debian source package {c['sourcePackage']} {c['sourceVersion']} ({where})",
             "hashes": [{"alg": "SHA-256", "content": digest}]}
            for name, digest in sources]
    patches = [{"type": "unofficial", "diff": {"url": path}} for path, _ in c["patches"]]
    # Debian's patches, with the advisories its changelog says each fixes.
    for name in c["debianPatches"]:
        cves = fixes.get(name, [])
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
    evidence = {"occurrences": [{"location": f} for f in c["files"]]}
    if len(c["cpe"]) > 1:
        # the other CPEs NVD files advisories of this code under
        evidence["identity"] = [{"field": "cpe", "confidence": 1, "concludedValue": cpe(other, c["upstream"])}
                                for other in c["cpe"][1:]]
    out["evidence"] = evidence
    return out


def vexEntries(c, ref, advisories, tree):
    """[(key, analysis)] of each advisory of C (sources.advisories) for the
    component REF: resolved when Debian's fix, or the upstream release built,
    is in what the linker took; not_affected when every C file the fix
    changes stayed out of the executable."""
    out = []
    for cve, patches, entry in advisories:
        named = ", ".join(f"debian/patches/{p}" for p in patches)
        if not patches:
            analysis = {"state": "resolved",
                        "detail": f"Fixed in upstream {c['upstream']}, the version built (Debian's changelog, "
                                  f"{c['sourcePackage']} {entry})."}
        else:
            changed = sources_.fixedSources(tree, patches)
            linked = [f for f in changed if sources_.linkedSource(f, c["members"])]
            if changed and not linked:
                analysis = {"state": "not_affected", "justification": "code_not_present",
                            "detail": f"Debian's fix ({named}, {c['sourcePackage']} {entry}) changes "
                                      f"{', '.join(changed)}, none of which is linked into this executable."}
            else:
                analysis = {"state": "resolved",
                            "detail": f"Fixed by Debian's {named} ({c['sourcePackage']} {entry}), applied to "
                                      f"the {c['sourcePackage']} {c['sourceVersion']} built."}
        out.append(((cve, json.dumps(analysis, sort_keys=True)), analysis, ref))
    return out


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.split("\n  ", 1)[1])
    out, version = sys.argv[1:3]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or 0)
    tarball = sources_.tarballName(version)
    ours = {"name": "lumo-diag"}
    executables = []
    tools = {}
    trees = {}      # source package -> (debian tree, advisories, {patch: [cve]})
    vex = {}        # (cve, analysis) -> [component refs]
    for arg in sys.argv[3:]:
        arch, _, rest = arg.partition("=")
        exe, _, build = rest.partition(":")
        if arch not in inventory.DEBIAN_ARCH or not exe or not build:
            sys.exit(f"sbom.py: not ARCH=EXECUTABLE:BUILD_DIR: {arg}")
        comps = inventory.componentsOf(build)
        name = os.path.basename(exe)
        # The package note had to be written before the link, from what the
        # link would take; the map says what it took, and the two must agree.
        notePath = os.path.join(build, "package-note.json")
        if os.path.isfile(notePath):
            with open(notePath, encoding="utf-8") as f:
                said = json.load(f).get("components")
            taken = {c["name"]: c["version"] for c in comps}
            if said != taken:
                inventory.die(f"{name}: its package note names {said}, its link map {taken}")
        libraries = []
        for c in comps:
            fixes = {}
            if c["root"]:
                if c["sourcePackage"] not in trees:
                    tree = sources_.debianTree(sources_.packageFiles(c))
                    found = sources_.advisories(c["sourcePackage"], c["upstream"], tree, c["debianPatches"])
                    byPatch = {}
                    for cve, patches, _ in found:
                        for p in patches:
                            byPatch.setdefault(p, []).append(cve)
                    trees[c["sourcePackage"]] = (tree, found, byPatch)
                tree, found, fixes = trees[c["sourcePackage"]]
                for key, analysis, ref in vexEntries(c, f"{name}/{c['name']}", found, tree):
                    vex.setdefault(key, (analysis, []))[1].append(ref)
            libraries.append(component(c, name, tarball, sources_.SHIPPED, fixes))
        if not libraries:
            inventory.die(f"{name}: the bill of materials would list no library")
        executables.append({
            "type": "application",
            "bom-ref": name,
            "supplier": ours,
            "name": name,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": inventory.sha256(exe)}],
            "properties": [{"name": "lumo-diag:architecture", "value": arch}],
            "components": libraries,
        })
        for package, toolVersion in inventory.buildTools(inventory.DEBIAN_ARCH[arch]):
            tools.setdefault((package, toolVersion), []).append(arch)
    hostArch = inventory.run("dpkg", "--print-architecture").strip()
    codename = inventory.debianCodename()
    release = inventory.debianRelease(codename)
    toolComponents = []
    for (package, toolVersion), archs in sorted(tools.items()):
        name = package.split(":")[0]
        toolComponents.append({
            "type": "application",
            "supplier": inventory.DEBIAN,
            "name": name,
            "version": toolVersion,
            "purl": f"pkg:deb/debian/{name}@{purlVersion(toolVersion)}?arch={hostArch}&distro=debian-{release}",
            "properties": [{"name": "lumo-diag:built", "value": " ".join(archs)}],
        })
    # The system the executables were built on, whose packages they hold:
    # scanners take the distribution of pkg:deb components from it.
    system = {
        "type": "operating-system",
        "bom-ref": f"debian-{release}",
        "supplier": inventory.DEBIAN,
        "name": "debian",
        "version": release,
        "description": f"Debian {release} ({codename}), on which the executables were built: their compiler, "
                       f"linker, C library and C++ runtime come from it",
        "cpe": f"cpe:2.3:o:debian:debian_linux:{release}:*:*:*:*:*:*:*",
    }
    vulnerabilities = []
    for (cve, _), (analysis, refs) in sorted(vex.items(), key=lambda kv: (
            [int(n) for n in kv[0][0].split("-")[1:]], kv[0][1])):
        vulnerabilities.append({
            "bom-ref": f"{cve}-{sum(1 for v in vulnerabilities if v['id'] == cve) + 1}",
            "id": cve,
            "source": {"name": "Debian", "url": f"https://security-tracker.debian.org/tracker/{cve}"},
            "analysis": analysis,
            "affects": [{"ref": r} for r in sorted(refs)],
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
            "component": {"type": "application", "bom-ref": f"lumo-diag-{version}", "supplier": ours,
                          "name": "lumo-diag", "version": version},
            "supplier": ours,
        },
        "components": [system] + executables,
        "dependencies": [{"ref": f"lumo-diag-{version}", "dependsOn": [e["bom-ref"] for e in executables]}] + [
            {"ref": e["bom-ref"], "dependsOn": [c["bom-ref"] for c in e["components"]]} for e in executables],
        "vulnerabilities": vulnerabilities,
    }
    with open(out, "w", encoding="utf-8") as f:
        json.dump(bom, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
