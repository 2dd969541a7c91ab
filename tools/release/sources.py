"""Debian's source packages of what the release executables hold: the files
of each (the .dsc and what it lists, SHA-256 checked against the .dsc), kept
in the cache's source directory ($LUMO_CACHE/.sources/PACKAGE, shared with
tools/deps/dep-frame.bash) and fetched through a private apt configuration
when missing; and what their debian/ directory says: the changelog's
advisories for the upstream version built and the patches that fix them.
Imported by the release tools beside it."""

import fcntl
import hashlib
import os
import re
import subprocess
import sys
import tarfile

import inventory

# Advisories whose fixing patch names no CVE (neither in its file name nor in
# its header), as Debian's changelog and the patch's own subject tell them
# apart: (source package, CVE) -> Debian's patches. Anything else unnamed stops
# the release (advisories()).
PATCH_OF = {
    ("openssl", "CVE-2026-63075"): ["Don-t-store-ACK-only-frames-in-TX-history-for-QUIC.patch"],
    ("nghttp2", "CVE-2024-28182"): ["0001-Limit-CONTINUATION-frames-following-an-incoming-HEAD.patch",
                                    "0002-Add-nghttp2_option_set_max_continuations.patch"],
}
CVE = re.compile(r"CVE-\d{4}-\d{4,}")
# The components whose source packages go with the release: glibc, whose
# LGPL 2.1 asks it (section 6), and the libraries we build from Debian's.
SHIPPED = ("glibc", "openssl", "nghttp2", "curl")
# Debian's binary packages that carry a source package's whole tree.
SOURCE_BINARY = {"glibc": "glibc-source"}


def tarballName(version):
    return f"lumo-diag-{version}-sources.tar"


def directoryOf(c):
    """The directory of component C's source package in the sources tarball."""
    return f"{c['sourcePackage']}-{c['sourceVersion'].split(':', 1)[-1]}"


_fetched = {}


def packageFiles(c):
    """fetch() of the source package of component C (inventory.components):
    for our builds the .dsc recorded in their stamp (its first source file),
    for Debian's binary packages the one apt's index gives."""
    key = (c["sourcePackage"], c["sourceVersion"])
    if key not in _fetched:
        _fetched[key] = _packageFiles(c)
    return _fetched[key]


def _packageFiles(c):
    if c["root"]:
        dscName, dscSha = c["sourceFiles"][0]
        if not dscName.endswith(".dsc"):
            inventory.die(f"{c['root']}/build.stamp: the first source file is not the .dsc")
        return fetch(c["sourcePackage"], c["sourceVersion"], dscSha, c["suite"])
    listed = dict(inventory.sourceFiles(c["sourcePackage"], c["sourceVersion"]))
    dsc = f"{c['sourcePackage']}_{c['sourceVersion'].split(':', 1)[-1]}.dsc"
    if dsc not in listed:
        inventory.die(f"apt's index lists no {dsc}")
    return fetch(c["sourcePackage"], c["sourceVersion"], listed[dsc], inventory.debianCodename())


def cacheDir(package):
    return os.path.join(os.environ.get("LUMO_CACHE") or "/var/cache/lumo-diag", ".sources", package)


def _sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def dscFiles(dscPath):
    """[(file, sha256)] that the .dsc at DSCPATH lists."""
    with open(dscPath, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", text, re.M)
    if not m:
        inventory.die(f"{dscPath} has no Checksums-Sha256")
    return sorted((line.split()[2], line.split()[0]) for line in m.group(1).splitlines() if line.strip())


def fetch(package, version, dscSha256, suite):
    """[(file, sha256, path)] of Debian's source package PACKAGE=VERSION, the
    .dsc first: from the cache's source directory, fetched there with apt
    (Debian's SUITE, -updates and -security) when a file is missing; the .dsc
    checked against DSCSHA256, every other file against the .dsc."""
    directory = cacheDir(package)
    os.makedirs(directory, exist_ok=True)
    dsc = f"{package}_{version.split(':', 1)[-1]}.dsc"
    with open(os.path.join(directory, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)

        def complete():
            path = os.path.join(directory, dsc)
            if not os.path.isfile(path) or _sha256(path) != dscSha256:
                return None
            listed = dscFiles(path)
            for name, digest in listed:
                p = os.path.join(directory, name)
                if not os.path.isfile(p) or _sha256(p) != digest:
                    return None
            return [(dsc, dscSha256, path)] + [(n, d, os.path.join(directory, n)) for n, d in listed]

        files = complete()
        if files is None:
            done = subprocess.run(["apt-get", "-q", *inventory.privateApt(suite), "source", "--download-only",
                                   "--only-source", f"{package}={version}"], cwd=directory, capture_output=True,
                                  text=True, env=inventory.C_LOCALE, encoding="utf-8")
            files = complete()
            if files is None and package in SOURCE_BINARY:
                files = sourceBinary(package, version, directory)
            if files is None:
                inventory.die(f"Debian's archive ({suite}) does not serve {package} {version} with a .dsc of "
                              f"SHA-256 {dscSha256}: {done.stderr.strip()[-300:]}")
    return files


def sourceBinary(package, version, directory):
    """When the archive lists a source package whose .dsc it no longer serves
    (it keeps only the newest security updates, and not always those): the
    upstream tarball the index lists, SHA-256 checked against the index, and
    Debian's binary package of the same version that carries the whole source
    tree, debian/ and its patches included (e.g. glibc-source), which apt
    checks against the signed index. None when either is missing."""
    listed = dict(inventory.sourceFiles(package, version))
    origs = [n for n in listed if ".orig." in n and not n.endswith(".asc")]
    files = []
    for name in origs:
        path = os.path.join(directory, name)
        if not os.path.isfile(path) or _sha256(path) != listed[name]:
            return None
        files.append((name, listed[name], path))
    binary = SOURCE_BINARY[package]
    deb = f"{binary}_{version.split(':', 1)[-1]}_all.deb"
    path = os.path.join(directory, deb)
    if not os.path.isfile(path):
        subprocess.run(["apt-get", "-q", "-o", "APT::Sandbox::User=root", "download", f"{binary}={version}"],
                       cwd=directory, capture_output=True, text=True, env=inventory.C_LOCALE, encoding="utf-8")
    if not os.path.isfile(path):
        return None
    fields = inventory.run("dpkg-deb", "-f", path, "Source", "Version").split("\n")
    if fields[:2] != [f"Source: {package}", f"Version: {version}"]:
        inventory.die(f"{deb} is not of {package} {version}: {fields[:2]}")
    print(f"sources: Debian's archive no longer serves the source package {package} {version}: its upstream "
          f"tarball and {deb} (the same source tree with Debian's patches) instead", file=sys.stderr)
    return files + [(deb, _sha256(path), path)]


def debianTree(files):
    """{path: text} of debian/changelog and debian/patches/* in the source
    package's debian tarball (FILES as fetch() gives them)."""
    tarballs = [p for name, _, p in files if re.search(r"\.debian\.tar\.(xz|gz|bz2)$", name)]
    if len(tarballs) != 1:
        inventory.die(f"not one debian tarball among {[n for n, _, _ in files]}")
    tree = {}
    with tarfile.open(tarballs[0]) as t:
        for member in t.getmembers():
            name = member.name.lstrip("./")
            if member.isfile() and (name == "debian/changelog" or name.startswith("debian/patches/")):
                tree[name] = t.extractfile(member).read().decode("utf-8", "replace")
    if "debian/changelog" not in tree:
        inventory.die(f"{tarballs[0]} has no debian/changelog")
    return tree


def changelogEntries(changelog, upstream):
    """[(version, text)] of the changelog's entries whose upstream version is
    UPSTREAM, newest first."""
    entries = []
    for m in re.finditer(r"^(\S+) \(([^)]+)\)[^\n]*\n(.*?)^ -- ", changelog, re.M | re.S):
        if inventory.upstreamVersion(m.group(2)) == upstream:
            entries.append((m.group(2), m.group(3)))
    return entries


def patchedFiles(text):
    """The files a patch changes (its "+++ " lines, without the a/ b/ prefix)."""
    files = []
    for m in re.finditer(r"^\+\+\+ (\S+)", text, re.M):
        path = m.group(1)
        if path != "/dev/null":
            files.append(path.split("/", 1)[1] if "/" in path else path)
    return files


def testOnly(text):
    """Whether every file the patch changes is a test's."""
    files = patchedFiles(text)
    return bool(files) and all(re.match(r"(tests?|fuzz)/", f) for f in files)


def patchHeader(text):
    return re.split(r"^(?:---\s|diff |Index: )", text, maxsplit=1, flags=re.M)[0]


def advisories(package, upstream, tree, series):
    """[(cve, [patches], entry version)] for every CVE named in the changelog
    entries of UPSTREAM, each with the patches of SERIES (the patches applied)
    that fix it: those that name it in their file name or header, else
    PATCH_OF's; none when the entry that brought UPSTREAM in names it (the
    upstream release fixed it). Test-only patches never count as a fix."""
    entries = changelogEntries(tree["debian/changelog"], upstream)
    if not entries:
        inventory.die(f"{package}'s changelog has no entry of upstream {upstream}")
    fixes = [p for p in series if f"debian/patches/{p}" in tree and not testOnly(tree[f"debian/patches/{p}"])]
    result = []
    seen = set()
    for version, text in entries:
        for cve in CVE.findall(text):
            if cve in seen:
                continue
            seen.add(cve)
            patches = [p for p in fixes if cve in p] or \
                      [p for p in fixes if cve in patchHeader(tree[f"debian/patches/{p}"])] or \
                      PATCH_OF.get((package, cve), [])
            missing = [p for p in patches if p not in fixes]
            if missing:
                inventory.die(f"{package} {cve}: {', '.join(missing)} is not among the patches applied")
            if not patches and version != entries[-1][0]:
                inventory.die(f"{package} {version}'s changelog names {cve}, and no patch applied names it: "
                              f"say which fixes it in PATCH_OF (tools/release/sources.py)")
            result.append((cve, patches, version))
    return sorted(result, key=lambda a: [int(n) for n in a[0].split("-")[1:]])


def fixedSources(tree, patches):
    """The C source files (not tests) that PATCHES change."""
    files = set()
    for p in patches:
        for f in patchedFiles(tree[f"debian/patches/{p}"]):
            if f.endswith(".c") and not re.match(r"(tests?|fuzz)/", f):
                files.add(f)
    return sorted(files)


def linkedSource(source, members):
    """Whether the object of the C file SOURCE is among MEMBERS (archive member
    names: OpenSSL's libssl-lib-FILE.o, libcurl's libcurl_la-FILE.o, nghttp2's
    FILE.c.o, glibc's FILE.o)."""
    stem = os.path.basename(source)[:-2]
    for m in members:
        name = m[:-2] if m.endswith(".o") else m
        name = name[:-2] if name.endswith(".c") else name
        if name == stem or name.endswith("-" + stem):
            return True
    return False


def writeTar(out, packages, epoch):
    """OUT: a plain tar of each (directory, files) of PACKAGES, under its
    directory, names sorted, owner root, dates EPOCH: the same bytes from the
    same files."""
    with open(out, "wb") as raw, tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as t:
        for directory, files in sorted(packages):
            names = sorted({n: p for n, _, p in files}.items())
            dirInfo = tarfile.TarInfo(directory)
            dirInfo.type, dirInfo.mode, dirInfo.mtime = tarfile.DIRTYPE, 0o755, epoch
            t.addfile(dirInfo)
            for name, path in names:
                info = tarfile.TarInfo(f"{directory}/{name}")
                info.size, info.mode, info.mtime = os.path.getsize(path), 0o644, epoch
                with open(path, "rb") as f:
                    t.addfile(info, f)


# Licences whose texts glibc's source files carry beside its own LGPL, by
# words of their notices (comment marks and line breaks taken out first).
NOTICE_LICENCES = (
    ("Inner-Net-2.0", re.compile(r"Inner Net License")),
    ("ISC", re.compile(r"Permission to use, copy, modify, and(?:/or)? distribute this software for any purpose "
                       r"with or without fee is hereby granted")),
    ("BSD-3-Clause", re.compile(r"Redistribution and use in source and binary forms.*Neither the name", re.S)),
)
_licencesOfStem = {}


def licenceOf(c):
    """Component C's licence as an SPDX expression. glibc's names, beside its
    LGPL, the licence of every other notice in the source files of the
    members the linker took (a member FILE.o is every FILE.c and FILE.S of
    the upstream tarball: a name some architectures share counts for all)."""
    if c["name"] != "glibc":
        return c["license"]
    key = (c["sourcePackage"], c["sourceVersion"])
    if key not in _licencesOfStem:
        origs = [p for name, _, p in packageFiles(c) if ".orig.tar." in name and not name.endswith(".asc")]
        if len(origs) != 1:
            inventory.die(f"not one upstream tarball of {c['sourcePackage']} {c['sourceVersion']}")
        stems = {}
        with tarfile.open(origs[0]) as t:
            for member in t:
                base = os.path.basename(member.name)
                if member.isfile() and base.endswith((".c", ".S")):
                    head = re.sub(r"[\s*#/;]+", " ", t.extractfile(member).read(8000).decode("latin-1"))
                    stems.setdefault(base[:-2], set()).update(n for n, p in NOTICE_LICENCES if p.search(head))
        _licencesOfStem[key] = stems
    stems = _licencesOfStem[key]
    found = set()
    for m in c["members"]:
        found |= stems.get(m[:-2] if m.endswith(".o") else m, set())
    return " AND ".join([c["license"]] + sorted(found))
