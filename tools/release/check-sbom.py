#!/usr/bin/env python3
"""Checks the release's bill of materials SBOM: valid against CycloneDX's
published JSON schema (in SCHEMA_DIR, see tools/release/cyclonedx-schema.sh), each
executable's SHA-256 that of the file beside it, and, for each executable,
what scanners match on (identityFaults), and what it holds against a
source the release itself does not read: the link
run again with --trace (its link.txt, into a scratch file), whose archive
members `ar t` must list. Every archive and object file the linker took, our
own code aside, must be among the components' files, and every component
must have one of them. Prints one line per executable; exits 1 on any fault.
  tools/release/check-sbom.py SBOM SCHEMA_DIR ARCH=BUILD_DIR..."""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

import inventory

SCHEMA = "bom-1.6.SNAPSHOT.schema.json"
BASE = "http://cyclonedx.org/schema/"


def schemaErrors(bom, schemaDir):
    store = {}
    for name in os.listdir(schemaDir):
        if name.endswith(".schema.json"):
            with open(os.path.join(schemaDir, name), encoding="utf-8") as f:
                schema = json.load(f)
            store[BASE + name] = schema
            store.setdefault(schema.get("$id", BASE + name), schema)

    def offline(uri):
        raise jsonschema.RefResolutionError(f"{uri} is not among the schemas in {schemaDir}")

    root = store[BASE + SCHEMA]
    resolver = jsonschema.RefResolver(BASE + SCHEMA, root, store=store, handlers={"http": offline, "https": offline})
    validator = jsonschema.Draft7Validator(root, resolver=resolver, format_checker=jsonschema.FormatChecker())
    return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}" for e in validator.iter_errors(bom)]


def identityFaults(bom):
    """What Trivy, Grype and Dependency-Track match on: one top-level
    operating-system component naming this machine's Debian release (Trivy's
    OS family and release, syft's Linux release), every pkg:deb purl's distro
    as ID-VERSION (debian-12), curl under NVD's haxx:curl CPE, and every
    library with its supplier and its manufacturer."""
    faults = []
    with open("/etc/os-release", encoding="utf-8") as f:
        release = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    want = (release.get("ID", "").strip('"'), release.get("VERSION_ID", "").strip('"'))
    systems = [c for c in bom.get("components", []) if c.get("type") == "operating-system"]
    if [(c.get("name"), c.get("version")) for c in systems] != [want]:
        faults.append(f"not one operating-system component {want[0]} {want[1]}: {[(c.get('name'), c.get('version')) for c in systems]}")
    for exe in bom.get("components", []):
        for c in exe.get("components", []):
            purl = c.get("purl", "")
            if purl.startswith("pkg:deb/") and not re.search(r"[?&]distro=debian-\d+(&|$)", purl):
                faults.append(f"{c['bom-ref']}: purl without distro=debian-N: {purl}")
            if not c.get("supplier", {}).get("name") or not c.get("manufacturer", {}).get("name"):
                faults.append(f"{c['bom-ref']}: no supplier or manufacturer")
            if c["name"] == "curl" and not c.get("cpe", "").startswith("cpe:2.3:a:haxx:curl:"):
                faults.append(f"{c['bom-ref']}: CPE {c.get('cpe')}, not NVD's haxx:curl")
    return faults


def traced(build):
    """({archive: {members}}, {objects}) that the linker takes for BUILD's
    lumo-diag, as `ld --trace --trace` names them (paths as real paths)."""
    with open(os.path.join(build, "CMakeFiles", "lumo-diag.dir", "link.txt"), encoding="utf-8") as f:
        link = f.read().strip()
    with tempfile.TemporaryDirectory() as scratch:
        command = re.sub(r"-Wl,-Map=\S+", "-Wl,-Map=/dev/null", link)
        command = re.sub(r" -o lumo-diag ", f" -o {scratch}/lumo-diag ", command)
        if command == link or "/dev/null" not in command or scratch not in command:
            inventory.die(f"{build}: link.txt is not the link this check knows")
        done = subprocess.run(["sh", "-c", command + " -Wl,--trace,--trace"], cwd=build, capture_output=True,
                              text=True, env=inventory.C_LOCALE, encoding="utf-8")
    if done.returncode != 0:
        inventory.die(f"{build}: the link with --trace failed: {done.stderr.strip()[-400:]}")
    archives, objects = {}, set()
    for line in done.stdout.splitlines():
        m = re.fullmatch(r"\((.*\.a)\)(.+)", line.strip())
        if m:
            archives.setdefault(os.path.realpath(os.path.join(build, m.group(1))), set()).add(m.group(2))
        elif line.strip().endswith(".o"):
            objects.add(os.path.realpath(os.path.join(build, line.strip())))
    return archives, objects


def archiveMembers(archive):
    return set(inventory.run("ar", "t", archive).split())


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.split("\n  ", 1)[1])
    sbomPath, schemaDir = sys.argv[1:3]
    with open(sbomPath, encoding="utf-8") as f:
        bom = json.load(f)
    faults = [f"schema: {e}" for e in schemaErrors(bom, schemaDir)]
    print(f"check-sbom: {os.path.basename(sbomPath)} against CycloneDX's {SCHEMA}: "
          f"{'valid' if not faults else f'{len(faults)} faults'}")
    identity = identityFaults(bom)
    print(f"check-sbom: what scanners match on (operating system, purl distro, CPE, suppliers): "
          f"{'all there' if not identity else f'{len(identity)} faults'}")
    faults += identity

    byArch = {}
    for exe in bom.get("components", []):
        arch = {p["name"]: p["value"] for p in exe.get("properties", [])}.get("lumo-diag:architecture")
        byArch[arch] = exe
    for arg in sys.argv[3:]:
        arch, _, build = arg.partition("=")
        exe = byArch.get(arch)
        if not exe:
            faults.append(f"{arch}: no executable in the bill of materials")
            continue
        path = os.path.join(os.path.dirname(sbomPath), exe["name"])
        if not os.path.isfile(path) or inventory.sha256(path) != exe["hashes"][0]["content"]:
            faults.append(f"{arch}: {exe['name']} is not the file beside the bill of materials")
        own = os.path.realpath(build) + os.sep
        archives, objects = traced(build)
        members = 0
        for archive, taken in sorted(archives.items()):
            unknown = sorted(taken - archiveMembers(archive))
            if unknown:
                faults.append(f"{arch}: the linker took {', '.join(unknown[:3])} from {archive}, which `ar t` lacks")
            if not archive.startswith(own):
                members += len(taken)
        linked = {os.path.basename(f) for f in list(archives) + sorted(objects) if not f.startswith(own)}
        if not linked:
            faults.append(f"{arch}: the linker's trace names no library")
        listed = {}
        for c in exe.get("components", []):
            for o in c.get("evidence", {}).get("occurrences", []):
                listed[os.path.basename(o["location"])] = c["name"]
        missing = sorted(linked - listed.keys())
        if missing:
            faults.append(f"{arch}: the linker took {', '.join(missing)}, which no component holds")
        for c in exe.get("components", []):
            if not any(os.path.basename(o["location"]) in linked for o in c.get("evidence", {}).get("occurrences", [])):
                faults.append(f"{arch}: the linker took nothing of component {c['name']}")
        names = ", ".join(c["name"] + " " + c["version"] for c in exe.get("components", []))
        print(f"check-sbom: {arch}: {len(linked)} libraries and start files, {members} archive members "
              f"(ld --trace, ar t) in {names or 'no component'}")
    for fault in faults:
        print(f"check-sbom: FAULT: {fault}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
