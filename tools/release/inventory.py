"""What a release executable holds: the libraries linked into it (its
components), each with its version, the Debian source it was built from, the
patches applied, its licence and the files that carry its licence texts.

Everything comes from what the build recorded: the link map of the executable
(which archives and objects the linker took), the stamps of our OpenSSL,
nghttp2 and libcurl builds (tools/deps/build-openssl.sh, tools/deps/build-nghttp2.sh,
tools/deps/build-curl.sh: build.stamp and share/ of their cache entries) and, for
Debian's static libraries, dpkg and apt's source index. Imported by the release tools beside it; a fact that is
missing stops them with a message (die), never a guess.
"""

import os
import re
import subprocess
import sys
import urllib.parse

import linkmap

# Debian's packages whose static libraries go into the executables: the
# component each one is, its licence (Debian's copyright files are not SPDX
# expressions) and the CPE vendor and product advisories name it by.
GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
DEBIAN_COMPONENTS = (
    (re.compile(r"libc6-dev"), "glibc", "LGPL-2.1-or-later", ["gnu:glibc"]),
    (re.compile(r"libstdc\+\+-\d+-dev(-[a-z0-9]+-cross)?"), "libstdc++", GCC_RUNTIME, ["gnu:gcc"]),
    (re.compile(r"libgcc-\d+-dev(-[a-z0-9]+-cross)?"), "libgcc", GCC_RUNTIME, ["gnu:gcc"]),
)
# Our own builds of Debian's sources: the CPEs of each source package, the
# one NVD files most advisories under first (curl's library has both).
BUILT_CPE = {"openssl": ["openssl:openssl"], "nghttp2": ["nghttp2:nghttp2"], "curl": ["haxx:curl", "haxx:libcurl"]}
# The Debian releases by code name: purls name a package's as "debian-12", as
# syft and Trivy write them.
DEBIAN_RELEASES = {"bookworm": "12", "trixie": "13"}
# Who makes each component: Debian supplies them all (its archive), the
# upstream project writes them.
DEBIAN = {"name": "Debian", "url": ["https://www.debian.org"]}
UPSTREAM = {
    "openssl": {"name": "OpenSSL Project", "url": ["https://www.openssl.org"]},
    "curl": {"name": "curl project", "url": ["https://curl.se"]},
    "nghttp2": {"name": "nghttp2 project", "url": ["https://nghttp2.org"]},
    "glibc": {"name": "GNU C Library project", "url": ["https://www.gnu.org/software/libc/"]},
    "libstdc++": {"name": "GCC project", "url": ["https://gcc.gnu.org"]},
    "libgcc": {"name": "GCC project", "url": ["https://gcc.gnu.org"]},
}
# The architectures of the release files and their Debian names.
DEBIAN_ARCH = {"armv7": "armhf", "arm64": "arm64", "x86_64": "amd64"}


def die(message):
    sys.exit(f"{os.path.basename(sys.argv[0])}: {message}")


# What other programs print is read here: they run in the C locale, whatever
# the caller's (dpkg, apt and the compilers translate their words).
C_LOCALE = {**os.environ, "LC_ALL": "C"}


def run(*command):
    """Standard output of COMMAND, run in the C locale; stops when it fails."""
    done = subprocess.run(command, capture_output=True, text=True, env=C_LOCALE, encoding="utf-8")
    if done.returncode != 0:
        die(f"{' '.join(command)} failed: {done.stderr.strip()}")
    return done.stdout


def sha256(path):
    import hashlib
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def debianRelease(codename):
    """bookworm -> 12."""
    if codename not in DEBIAN_RELEASES:
        die(f"Debian's {codename} is not in DEBIAN_RELEASES (tools/release/inventory.py)")
    return DEBIAN_RELEASES[codename]


def debianCodename():
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    die("no VERSION_CODENAME in /etc/os-release")


def upstreamVersion(debianVersion):
    """1:2.36-9+deb12u15 -> 2.36 (no epoch, no Debian revision)."""
    v = debianVersion.split(":", 1)[-1]
    return v.rsplit("-", 1)[0] if "-" in v else v


def triplet(debianArch):
    return run("dpkg-architecture", f"-a{debianArch}", "-qDEB_HOST_MULTIARCH").strip()


# --- our builds of OpenSSL, nghttp2 and libcurl -------------------------------

def readStamp(entry):
    """ENTRY/build.stamp as {name: [values]} ("name: value" lines; a name may repeat)."""
    path = os.path.join(entry, "build.stamp")
    if not os.path.isfile(path):
        die(f"no build stamp at {path}")
    stamp = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, sep, value = line.rstrip("\n").partition(": ")
            if sep:
                stamp.setdefault(name, []).append(value)
    return stamp


def stampValue(stamp, entry, name):
    values = stamp.get(name)
    if not values:
        die(f"{entry}/build.stamp has no '{name}:' line (a build from before the stamp said it: rebuild it)")
    return values[0]


def builtComponent(entry):
    """The component that the cache entry ENTRY (a build of ours) is."""
    entry = os.path.realpath(entry)
    stamp = readStamp(entry)
    package = stampValue(stamp, entry, "package")
    version = stampValue(stamp, entry, "version")
    sourceFiles = [tuple(v.split()) for v in stamp.get("source-file", [])]
    patches = [tuple(v.split()) for v in stamp.get("patch", [])]
    for line in sourceFiles + patches:
        if len(line) != 2 or not re.fullmatch(r"[0-9a-f]{64}", line[1]):
            die(f"{entry}/build.stamp: '{' '.join(line)}' is not FILE SHA256")
    if not sourceFiles:
        die(f"{entry}/build.stamp has no 'source-file:' line")
    licenseDir = os.path.join(entry, "share", "licenses")
    licenseFiles = sorted(os.path.join(licenseDir, n) for n in os.listdir(licenseDir)) \
        if os.path.isdir(licenseDir) else []
    if not licenseFiles:
        die(f"{entry} has no licence files in share/licenses")
    seriesPath = os.path.join(entry, "share", "debian-patches")
    if not os.path.isfile(seriesPath):
        die(f"{entry} has no share/debian-patches")
    # Debian's series, less the patches our build took back out ("reversed:").
    reversed_ = " ".join(stamp.get("reversed", [])).split()
    with open(seriesPath, encoding="utf-8") as f:
        debianPatches = [l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")
                         and l.strip() not in reversed_]
    return {
        "name": package,
        "version": version,
        "upstream": stampValue(stamp, entry, "upstream"),
        "sourcePackage": package,
        "sourceVersion": version,
        "suite": stampValue(stamp, entry, "suite"),
        "binaryPackage": None,
        "license": stampValue(stamp, entry, "license"),
        "cpe": BUILT_CPE.get(package, []),
        "sourceFiles": sourceFiles,
        "patches": [(f"tools/deps/patches/{package}/{name}", digest) for name, digest in patches],
        "debianPatches": debianPatches,
        "builtUsing": "",
        "licenseFiles": [(path, "debian/copyright" if os.path.basename(path) == "copyright"
                          else os.path.basename(path)) for path in licenseFiles],
        "root": entry,
    }


# --- Debian's packages ---------------------------------------------------------

_owners = {}


def owners(paths):
    """{path: "package[:arch]"} for the files dpkg knows (one dpkg -S for all)."""
    wanted = [p for p in paths if p not in _owners]
    if wanted:
        done = subprocess.run(["dpkg", "-S", *wanted], capture_output=True, text=True, env=C_LOCALE,
                              encoding="utf-8")
        for line in done.stdout.splitlines():
            if line.startswith("diversion by"):
                continue
            package, sep, path = line.partition(": ")
            if sep and "," not in package:
                _owners[path] = package
    return {p: _owners[p] for p in paths if p in _owners}


_sources = {}
_directories = {}
# Debian's archives, for the source index when the machine's apt has no
# deb-src entries (as tools/deps/dep-frame.bash does for the sources it builds).
DEBIAN_ARCHIVE = os.environ.get("LUMO_DEBIAN_ARCHIVE", "http://deb.debian.org/debian")
DEBIAN_SECURITY = os.environ.get("LUMO_DEBIAN_SECURITY", "http://deb.debian.org/debian-security")
DEBIAN_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
_privateApt = {}


def privateApt(codename=None):
    """apt options for a configuration of our own in the cache: the source
    index of the Debian release CODENAME (default: this machine's; its suite,
    -updates and -security), brought up to date once per run."""
    codename = codename or debianCodename()
    if codename not in _privateApt:
        cache = os.environ.get("LUMO_CACHE") or "/var/cache/lumo-diag"
        d = os.path.join(cache, f".apt-sources-{codename}")
        for sub in ("sources.list.d", "lists/partial", "cache/archives/partial", "preferences.d"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        with open(os.path.join(d, "sources.list.d", "debian-src.sources"), "w", encoding="utf-8") as f:
            f.write(f"Types: deb-src\nURIs: {DEBIAN_ARCHIVE}\nSuites: {codename} {codename}-updates\n"
                    f"Components: main\nSigned-By: {DEBIAN_KEYRING}\n\n"
                    f"Types: deb-src\nURIs: {DEBIAN_SECURITY}\nSuites: {codename}-security\n"
                    f"Components: main\nSigned-By: {DEBIAN_KEYRING}\n")
        _privateApt[codename] = [
            "-o", "Dir::Etc::SourceList=/dev/null", "-o", f"Dir::Etc::SourceParts={d}/sources.list.d",
            "-o", "Dir::Etc::Preferences=/dev/null", "-o", f"Dir::Etc::PreferencesParts={d}/preferences.d",
            "-o", f"Dir::State::Lists={d}/lists", "-o", f"Dir::Cache={d}/cache",
            "-o", "APT::Sandbox::User=root", "-o", "Acquire::Languages=none"]
        run("flock", os.path.join(d, ".lock"), "apt-get", "-q", *_privateApt[codename], "update")
    return _privateApt[codename]


def _showsrc(source, version, options):
    done = subprocess.run(["apt-cache", *options, "showsrc", "--only-source", source], capture_output=True,
                          text=True, env=C_LOCALE, encoding="utf-8")
    for stanza in done.stdout.split("\n\n"):
        fields = dict(re.findall(r"^([A-Za-z0-9-]+):(.*(?:\n .*)*)", stanza, re.M))
        if fields.get("Package", "").strip() == source and fields.get("Version", "").strip() == version:
            lines = fields.get("Checksums-Sha256", "").strip().splitlines()
            directory = fields.get("Directory", "").strip()
            _directories[(source, version)] = directory
            return sorted((line.split()[2], line.split()[0]) for line in lines)
    return None


def sourceFiles(source, version):
    """[(file, sha256)] of Debian's source package SOURCE=VERSION, from apt's
    source index: the machine's, else one of our own (privateApt)."""
    if (source, version) not in _sources:
        files = _showsrc(source, version, []) or _showsrc(source, version, privateApt())
        if not files:
            die(f"Debian's source index has no {source} {version}: the installed package is not the "
                f"archive's (apt-get update, then install the archive's version)")
        _sources[(source, version)] = files
    return _sources[(source, version)]


def sourceUrl(source, version, name):
    """Where Debian's archive serves the file NAME of the source package
    SOURCE=VERSION (its pool directory, as apt's index gives it)."""
    sourceFiles(source, version)
    directory = _directories.get((source, version), "")
    if not directory:
        return name
    base = DEBIAN_SECURITY if directory.startswith("pool/updates/") else DEBIAN_ARCHIVE
    return f"{base}/{directory}/{urllib.parse.quote(name)}"


def packageComponent(package):
    """The component that the Debian binary package PACKAGE (name[:arch]) is."""
    name = package.split(":")[0]
    for pattern, component, licence, cpe in DEBIAN_COMPONENTS:
        if pattern.fullmatch(name):
            break
    else:
        die(f"the executable links a library of Debian's {package}, which the release does not know: "
            f"add it to DEBIAN_COMPONENTS in tools/release/inventory.py, with its licence")
    fields = run("dpkg-query", "-W", "-f=${Version}\\n${source:Package}\\n${source:Version}\\n${Built-Using}\\n",
                 package).split("\n")
    version, source, sourceVersion, builtUsing = fields[:4]
    copyright = f"/usr/share/doc/{name}/copyright"
    if not os.path.isfile(copyright):
        die(f"{package} has no {copyright}")
    return {
        "name": component,
        "version": version,
        "upstream": upstreamVersion(version),
        "sourcePackage": source,
        "sourceVersion": sourceVersion,
        "suite": debianCodename(),
        "binaryPackage": package,
        "license": licence,
        "cpe": cpe,
        "sourceFiles": None,  # sourceFiles(source, sourceVersion), when asked
        "patches": [],
        "debianPatches": [],
        "builtUsing": builtUsing,
        "licenseFiles": [(os.path.realpath(copyright), f"{copyright} (debian/copyright of {source})")],
        "root": None,
    }


# --- the executable's inputs ---------------------------------------------------

def linkedFiles(mapPath):
    """The files the link map says went into the executable, in the map's order:
    every archive of which a member was taken and every object loaded
    (tools/release/linkmap.py); stops when the map yields none."""
    try:
        m = linkmap.read(mapPath)
    except linkmap.MapError as e:
        die(str(e))
    return m.archives + [o for o in m.objects if o not in m.archives]


def components(mapPath, buildDir, entries):
    """The components of the executable linked with the map MAPPATH: a list of
    components (see builtComponent, packageComponent) with "files", the linked
    files of each. Files under BUILDDIR are our own code; ENTRIES are the cache
    entries of our builds of third-party sources."""
    buildDir = os.path.realpath(buildDir)
    builds = [builtComponent(e) for e in entries]
    found = {}
    foreign = []
    try:
        taken = linkmap.read(mapPath).members
    except linkmap.MapError as e:
        die(str(e))
    for path in linkedFiles(mapPath):
        real = os.path.realpath(os.path.join(buildDir, path))
        if real.startswith(buildDir + os.sep):
            continue
        for c in builds:
            if real.startswith(c["root"] + os.sep):
                found.setdefault(c["name"], c).setdefault("files", []).append(os.path.relpath(real, c["root"]))
                break
        else:
            foreign.append((path, real))
    owned = owners([p for p, _ in foreign] + [r for _, r in foreign])
    for path, real in foreign:
        package = owned.get(path) or owned.get(real)
        if not package:
            die(f"the executable links {path}, which no package and no build of ours provides")
        c = found.get(("package", package))
        if not c:
            c = found[("package", package)] = packageComponent(package)
            c["files"] = []
        c["files"].append(path if path in owned else real)
    result = list(found.values())
    for c in result:
        archives = {os.path.basename(f) for f in c["files"] if f.endswith(".a")}
        c["members"] = sorted({m for a, m in taken if os.path.basename(a) in archives})
    if not any(c["members"] for c in result):
        die(f"{mapPath}: the linker took no member of a library (OpenSSL, libcurl, glibc, ...)")
    names = [c["name"] for c in result]
    for name in set(names):
        if names.count(name) > 1:
            die(f"two components named {name} in {mapPath}")
    return sorted(result, key=lambda c: c["name"])


def componentsOf(build):
    """The components of the executable of the static build directory BUILD
    (its lumo-diag.map and the cache entries its CMakeCache.txt names)."""
    return components(os.path.join(build, "lumo-diag.map"), build, buildEntries(build))


def buildEntries(build):
    """The cache entries of our OpenSSL, nghttp2 and libcurl that the CMake
    build BUILD links (LUMO_OPENSSL_DIR, LUMO_NGHTTP2_DIR, LUMO_CURL_DIR in
    its CMakeCache.txt)."""
    values = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"(LUMO_OPENSSL_DIR|LUMO_NGHTTP2_DIR|LUMO_CURL_DIR):[A-Z]+=(.*)", line.rstrip("\n"))
            if m:
                values[m.group(1)] = m.group(2)
    keys = ("LUMO_OPENSSL_DIR", "LUMO_NGHTTP2_DIR", "LUMO_CURL_DIR")
    for key in keys:
        if not values.get(key):
            die(f"{build} is not a static build: no {key} in its CMakeCache.txt")
    return [values[key] for key in keys]


def expectedComponents(debianArch, entries):
    """The components an executable for DEBIANARCH will hold, before it is
    linked: our builds (ENTRIES), Debian's glibc of the architecture and the
    compiler's libstdc++ and libgcc."""
    compiler = f"{triplet(debianArch)}-g++"
    paths = [f"/usr/lib/{triplet(debianArch)}/libc.a"]
    paths += [os.path.normpath(run(compiler, f"-print-file-name={lib}").strip()) for lib in ("libstdc++.a", "libgcc.a")]
    owned = owners(paths + [os.path.realpath(p) for p in paths])
    result = [builtComponent(e) for e in entries]
    for path in paths:
        package = owned.get(path) or owned.get(os.path.realpath(path))
        if not package:
            die(f"no package provides {path}")
        result.append(packageComponent(package))
    return sorted(result, key=lambda c: c["name"])


def buildTools(debianArch):
    """[(package, version)] of the compiler and the linker for DEBIANARCH."""
    prefix = triplet(debianArch)
    tools = []
    for program in (f"{prefix}-g++", f"{prefix}-ld"):
        found = run("sh", "-c", f"command -v {program}").strip()
        real = os.path.realpath(found)
        package = owners([real]).get(real)
        if not package:
            die(f"no package provides {real} ({program})")
        version = run("dpkg-query", "-W", "-f=${Version}", package)
        tools.append((package, version))
    return tools


def noteJson(name, version, arch, comps):
    """The package note's JSON: the program, its version, the architecture and
    each component's version."""
    import json
    return json.dumps({"name": name, "version": version, "architecture": arch,
                       "components": {c["name"]: c["version"] for c in comps}},
                      separators=(",", ":"))
