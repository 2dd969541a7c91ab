#!/usr/bin/env python3
"""Writes the relink kit of the executable built in BUILD_DIR to DIR/NAME/ (NAME:
lumo-diag-VERSION-relink-ARCH): our object files (objects/), every other
static library and start file the link took except glibc's (lib/), relink.sh,
the exact link command, and a README saying how to link against another
glibc and which Debian glibc the release was linked with. The link command
is the one the compiler driver ran (gcc -###), with every library as a path
and glibc's parts under $GLIBC. The caller packs DIR/NAME.
  tools/release/relink-kit.py BUILD_DIR ARCH VERSION DIR"""
import os
import shlex
import shutil
import subprocess
import sys
import textwrap

import inventory
import sources

# Linker options whose value is the next argument.
WITH_VALUE = {"-m", "-o", "-z", "-plugin", "-L", "-Map", "-T", "-e", "-soname", "-rpath", "-dynamic-linker"}


def driverCommand(build):
    """The linker's arguments, as the compiler driver passes them, for the link of BUILD's lumo-diag."""
    with open(os.path.join(build, "CMakeFiles", "lumo-diag.dir", "link.txt"), encoding="utf-8") as f:
        link = f.read().strip()
    if "\n" in link:
        inventory.die(f"{build}: the link is more than one command")
    done = subprocess.run(["sh", "-c", link + " -###"], cwd=build, capture_output=True, text=True,
                          env=inventory.C_LOCALE, encoding="utf-8")
    lines = [l for l in done.stderr.splitlines() if l.startswith(" ") and "collect2" in l.split()[0]]
    if done.returncode != 0 or len(lines) != 1:
        inventory.die(f"{build}: no linker command from the driver: {done.stderr.strip()[-400:]}")
    return shlex.split(lines[0])[1:]


def main():
    if len(sys.argv) != 5 or sys.argv[2] not in inventory.DEBIAN_ARCH:
        sys.exit(__doc__.split("\n  ", 1)[1])
    build, arch, version, outDir = sys.argv[1:]
    build = os.path.realpath(build)
    debianArch = inventory.DEBIAN_ARCH[arch]
    host = inventory.triplet(debianArch)
    glibcDir = f"/usr/lib/{host}"
    glibcPackage = f"libc6-dev:{debianArch}"
    name = f"lumo-diag-{version}-relink-{arch}"
    kit = os.path.join(outDir, name)
    shutil.rmtree(kit, ignore_errors=True)
    os.makedirs(os.path.join(kit, "objects"))
    os.makedirs(os.path.join(kit, "lib"))

    args = driverCommand(build)
    searchDirs = []
    for i, a in enumerate(args):
        if a == "-L":
            searchDirs.append(args[i + 1])
        elif a.startswith("-L"):
            searchDirs.append(a[2:])

    def resolve(arg):
        if not arg.startswith("-l"):
            return os.path.normpath(os.path.join(build, arg))
        for d in searchDirs:
            path = os.path.normpath(os.path.join(build, d, f"lib{arg[2:]}.a"))
            if os.path.isfile(path):
                return path
        inventory.die(f"{arg}: no lib{arg[2:]}.a in the link's search path")

    command, glibcParts, kitFiles = [], [], {}
    skip = False
    for i, a in enumerate(args):
        if skip:
            skip = False
            continue
        if a == "-plugin":
            command += ["-plugin", '"$plugin"']
            skip = True
            continue
        if a in ("-L", "-Map"):
            skip = True
            continue
        if a.startswith(("-plugin-opt=", "-L", "-Map=")):
            continue
        if a in WITH_VALUE:
            command += [a, args[i + 1]]
            skip = True
            continue
        if a.startswith("-") and not a.startswith("-l"):
            command.append(a)
            continue
        path = resolve(a)
        real = os.path.realpath(path)
        base = os.path.basename(path)
        if real.startswith(build + os.sep):
            place = f"objects/{base}"
        elif glibcPackage in inventory.owners([path, real]).values():
            if os.path.dirname(path) != glibcDir:
                inventory.die(f"glibc's {path} is not in {glibcDir}")
            if base not in glibcParts:
                glibcParts.append(base)
            command.append(f'"$glibc/{base}"')
            continue
        else:
            place = f"lib/{base}"
        if kitFiles.setdefault(place, real) != real:
            inventory.die(f"two files named {place} in the link: {kitFiles[place]} and {real}")
        command.append(f'"$kit/{place}"')
    for place, real in kitFiles.items():
        shutil.copyfile(real, os.path.join(kit, place))

    linker = f"{host}-ld"
    compiler = f"{host}-g++"
    needed = neededPackages(linker, compiler, glibcPackage)
    binutils = next(p for p, _ in needed if p.startswith("binutils"))
    glibcVersion = inventory.run("dpkg-query", "-W", "-f=${source:Package} ${source:Version}", glibcPackage)
    glibcSuite = suiteOf(glibcPackage, dict(needed)[glibcPackage])
    quoted = [c if c.startswith('"$') else shlex.quote(c) for c in command]
    with open(os.path.join(kit, "relink.sh"), "w", encoding="utf-8") as f:
        f.write(f"""#!/bin/sh
# Links lumo-diag {version} for {arch} again from this kit, into ./lumo-diag:
# the release's own link command, with glibc's static parts taken from GLIBC.
#   [GLIBC=DIR] [LD=LINKER] [LTO_PLUGIN=FILE] sh relink.sh
# GLIBC: the directory with {', '.join(glibcParts)}
# (default: {glibcDir}, Debian's {glibcPackage}). LD: the linker (default:
# {linker}). LTO_PLUGIN: GCC's plugin, which the compiler driver had the
# linker load (default: {compiler}'s); no object here needs it, but the
# linker lays the executable out a little differently without it.
set -eu
kit=$(cd "$(dirname "$0")" && pwd)
glibc=${{GLIBC:-{glibcDir}}}
plugin=${{LTO_PLUGIN:-$({compiler} -print-file-name=liblto_plugin.so)}}
exec "${{LD:-{linker}}}" \\
  {' '.join(quoted)}
""")
    os.chmod(os.path.join(kit, "relink.sh"), 0o755)
    scripts = [p for p in glibcParts if isLinkerScript(os.path.join(glibcDir, p))]
    source, sourceVersion = glibcVersion.split(" ")
    tarball = sources.tarballName(version)
    paragraphs = [
        f"lumo-diag {version} for {arch}: relink kit",
        f"The executable lumo-diag-{version}-linux-{arch} is linked statically against the GNU C "
        "Library (glibc), which is under the GNU Lesser General Public License, version 2.1 or later. "
        "This kit lets you link it again against a glibc of your own. It holds the program's object "
        "files (objects/), the other static libraries and start files the link took (lib/: OpenSSL, "
        "libcurl, nghttp2, libstdc++, libgcc and GCC's crtbeginT.o and crtend.o) and relink.sh, the "
        "release's link command, which runs GNU ld (binutils) with GCC's LTO plugin, as the compiler "
        "driver did.",
        "The terms under which lumo-diag is released permit you to modify the executable for your own "
        "use and to reverse engineer it to debug such modifications (GNU LGPL 2.1, section 6).",
        f"The release was linked with Debian's glibc, source package {source} {sourceVersion} (binary "
        f"package {glibcPackage}{f', from {glibcSuite}' if glibcSuite else ''}). Its source goes with "
        f"the release: {tarball} holds it, in {source}-{sourceVersion.split(':', 1)[-1]}/, beside the "
        "source packages of OpenSSL, nghttp2 and libcurl as built. Debian's archive keeps only the "
        "newest updates, so `apt-get source` finds it only while this version is the newest.",
        f"To link it again as the release was linked, on Debian {inventory.debianRelease(inventory.debianCodename())} "
        f"({inventory.debianCodename()}) with these packages (GNU ld from {binutils}, the compiler "
        "driver and GCC's LTO plugin, glibc's static parts), in a directory holding this kit "
        "(relink.sh writes lumo-diag into the current directory):",
        "    apt-get install " + " ".join(f"{p}={v}" for p, v in needed) + "\n"
        f"    tar -xzf {name}.tar.gz\n"
        f"    cd {name}\n"
        "    sh relink.sh",
        "With these packages the result is, byte for byte, the released file. To link against "
        "another glibc:",
        "    GLIBC=/path/to/glibc/lib sh relink.sh",
        f"GLIBC is a directory holding glibc's static parts that the link takes: {', '.join(glibcParts)}"
        + (f" ({', '.join(scripts)}: a linker script naming glibc's archives by their full paths)"
           if scripts else "") + ". "
        "LD names another linker, LTO_PLUGIN another GCC's plugin.",
    ]
    with open(os.path.join(kit, "README"), "w", encoding="utf-8") as f:
        f.write("\n\n".join(p if p.startswith("    ") else textwrap.fill(p, 76, break_on_hyphens=False)
                              for p in paragraphs) + "\n")


def neededPackages(linker, compiler, glibcPackage):
    """[(package, version)] that relink.sh needs: binutils (the linker), the
    compiler driver it asks for GCC's LTO plugin (the command and what it
    points to) and the plugin itself, and glibc's static parts."""
    paths = []
    for program in (linker, compiler):
        found = shutil.which(program)
        if not found:
            inventory.die(f"no {program}")
        paths += [found, os.path.realpath(found)]
    plugin = inventory.run(compiler, "-print-file-name=liblto_plugin.so").strip()
    paths.append(os.path.realpath(plugin))
    owned = inventory.owners(paths)
    packages = []
    for path in paths:
        if path not in owned:
            inventory.die(f"no package provides {path}")
        if owned[path] not in packages:
            packages.append(owned[path])
    packages.append(glibcPackage)
    return [(p, inventory.run("dpkg-query", "-W", "-f=${Version}", p)) for p in packages]


def suiteOf(package, version):
    """The suite of Debian's archive that serves PACKAGE=VERSION (e.g.
    bookworm-security), as apt's index says; "" when none does."""
    for line in inventory.run("apt-cache", "madison", package).splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) == 3 and fields[1] == version:
            return fields[2].split()[1].split("/")[0] if len(fields[2].split()) > 1 else ""
    return ""


def isLinkerScript(path):
    with open(path, "rb") as f:
        head = f.read(64)
    return not head.startswith((b"!<arch>", b"\x7fELF"))


if __name__ == "__main__":
    main()
