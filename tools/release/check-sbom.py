#!/usr/bin/env python3
"""Checks the release's bill of materials SBOM: valid against CycloneDX's
published JSON schema (in SCHEMA_DIR, see tools/release/cyclonedx-schema.sh), each
executable's SHA-256 that of the file beside it, and, for each executable,
every library and object file of its link map (BUILD_DIR/lumo-diag.map, our
own code aside) among its components' files, and no component that the map
lacks. Prints one line per executable; exits 1 on any fault.
  tools/release/check-sbom.py SBOM SCHEMA_DIR ARCH=BUILD_DIR..."""
import json
import os
import sys

import jsonschema

import inventory

SCHEMA = "bom-1.6.SNAPSHOT.schema.json"
BASE = "http://cyclonedx.org/schema/"


def schemaErrors(bom, schemaDir):
    store = {}
    for name in os.listdir(schemaDir):
        if name.endswith(".schema.json"):
            with open(os.path.join(schemaDir, name)) as f:
                schema = json.load(f)
            store[BASE + name] = schema
            store.setdefault(schema.get("$id", BASE + name), schema)

    def offline(uri):
        raise jsonschema.RefResolutionError(f"{uri} is not among the schemas in {schemaDir}")

    root = store[BASE + SCHEMA]
    resolver = jsonschema.RefResolver(BASE + SCHEMA, root, store=store, handlers={"http": offline, "https": offline})
    validator = jsonschema.Draft7Validator(root, resolver=resolver, format_checker=jsonschema.FormatChecker())
    return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}" for e in validator.iter_errors(bom)]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.split("\n  ", 1)[1])
    sbomPath, schemaDir = sys.argv[1:3]
    with open(sbomPath) as f:
        bom = json.load(f)
    faults = [f"schema: {e}" for e in schemaErrors(bom, schemaDir)]
    print(f"check-sbom: {os.path.basename(sbomPath)} against CycloneDX's {SCHEMA}: "
          f"{'valid' if not faults else f'{len(faults)} faults'}")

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
        linked = {os.path.basename(f) for f in inventory.linkedFiles(os.path.join(build, "lumo-diag.map"))
                  if not os.path.realpath(os.path.join(build, f)).startswith(own)}
        listed = {}
        for c in exe.get("components", []):
            for o in c.get("evidence", {}).get("occurrences", []):
                listed[os.path.basename(o["location"])] = c["name"]
        missing = sorted(linked - listed.keys())
        if missing:
            faults.append(f"{arch}: the link map has {', '.join(missing)}, which no component holds")
        for c in exe.get("components", []):
            if not any(os.path.basename(o["location"]) in linked for o in c.get("evidence", {}).get("occurrences", [])):
                faults.append(f"{arch}: the link map has nothing of component {c['name']}")
        names = ", ".join(c["name"] + " " + c["version"] for c in exe.get("components", []))
        print(f"check-sbom: {arch}: {len(linked)} files of the link map in {names}")
    for fault in faults:
        print(f"check-sbom: FAULT: {fault}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
