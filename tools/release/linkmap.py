#!/usr/bin/env python3
"""The one reader of the link map GNU ld writes beside a static executable
(BUILD_DIR/lumo-diag.map): what went in (the archive members the linker took
and the objects it loaded) and how many bytes each input adds to the loaded
sections. The release (tools/release/inventory.py) and the developers' size
table (tools/dev/link-map.sh) both read the map through it.

The map's headings are the linker's own words, and GNU ld translates them:
the build links under LC_ALL=C (CMakeLists.txt). A map without the English
headings, or whose linker took no archive member, stops the reader with a
message: never an empty answer.

  tools/release/linkmap.py [-o N] BUILD_DIR
prints the bytes each archive adds to the loaded sections (code, read-only
data, data), largest first; with -o N the N largest inputs instead.
"""
import os
import re
import sys
from collections import namedtuple

# Output sections that end up in the executable's loaded segments.
LOADED = re.compile(r"\.(text|rodata|data|data\.rel\.ro|init_array|fini_array|tdata|eh_frame|gcc_except_table)$")
HEADINGS = ("Archive member included to satisfy reference by file (symbol)", "Linker script and memory map")

LinkMap = namedtuple("LinkMap", "members objects archives sizes")
LinkMap.__doc__ = """members: [(archive, member)] the linker took, in the map's order;
objects: the object files it loaded; archives: the archives of the members,
in order, once each; sizes: [(input, bytes)] of the loaded input sections, an
input being "archive(member)" or an object file."""


class MapError(Exception):
    pass


def read(path):
    """The LinkMap of the map at PATH; MapError when it cannot be read as one."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise MapError(f"{path}: {e.strerror}")
    missing = [h for h in HEADINGS if h not in lines]
    if missing:
        raise MapError(f"{path} lacks the heading '{missing[0]}': a map in another language "
                       f"(link with LC_ALL=C) or not GNU ld's")
    members, objects, sizes = [], [], []
    section = None
    loaded = False
    pending = False
    for line in lines:
        if line == HEADINGS[0]:
            section = "archives"
            continue
        if line == HEADINGS[1]:
            section = "memory"
            continue
        if line.startswith(("Discarded input sections", "Memory Configuration", "Allocating common")):
            section = None
            continue
        if section == "archives":
            if line and not line[0].isspace():
                m = re.fullmatch(r"(.*\.a)\(([^()]*)\)", line.split()[0])
                if m:
                    members.append((os.path.normpath(m.group(1)), m.group(2)))
        elif section == "memory":
            if line.startswith("LOAD ") and line.endswith(".o"):
                objects.append(os.path.normpath(line[5:]))
                continue
            fields = line.split()
            if line and not line[0].isspace():
                # an output section: only what is loaded counts
                if line.startswith("."):
                    loaded = bool(LOADED.match(fields[0]))
                pending = False
                continue
            if line.startswith(" ") and not line.startswith("  ") and len(fields) == 1:
                pending = True  # an input section's name alone; its address, size and file follow
                continue
            if loaded and ((pending and len(fields) >= 3 and fields[0].startswith("0x"))
                           or (not pending and len(fields) >= 4 and fields[0].startswith(".")
                               and fields[1].startswith("0x"))):
                size, name = (fields[1], fields[2:]) if pending else (fields[2], fields[3:])
                if int(size, 16) > 0:
                    sizes.append((" ".join(name), int(size, 16)))
            pending = False
    if not members:
        raise MapError(f"{path} names no archive member the linker took")
    archives = list(dict.fromkeys(a for a, _ in members))
    return LinkMap(members, list(dict.fromkeys(objects)), archives, sizes)


def archiveOf(name):
    """The archive of an input name ("dir/libx.a(m.o)" -> "libx.a"), or None for an object file."""
    return os.path.basename(name.split("(", 1)[0]) if "(" in name else None


def main():
    args = sys.argv[1:]
    largest = 0
    if args[:1] == ["-o"] and len(args) >= 2:
        largest, args = int(args[1]), args[2:]
    if len(args) != 1:
        sys.exit("usage: link-map.sh [-o N] BUILD_DIR")
    path = os.path.join(args[0], "lumo-diag.map")
    if not os.path.isfile(path):
        sys.exit(f"link-map: no {path} (build the directory first)")
    try:
        sizes = read(path).sizes
    except MapError as e:
        sys.exit(f"link-map: {e}")
    total = {}
    for name, size in sizes:
        key = name if largest else (archiveOf(name) or
                                    ("(objects of the tool)" if name.endswith(".o") else os.path.basename(name)))
        total[key] = total.get(key, 0) + size
    rows = sorted(total.items(), key=lambda kv: (-kv[1], kv[0]))
    if largest:
        for name, size in rows[:largest]:
            print(f"{size}\t{name}")
        return
    whole = sum(total.values())
    print(f"{whole}\t(all)\t100 %")
    for name, size in rows:
        print(f"{size}\t{name}\t{100 * size / whole:.1f} %")


if __name__ == "__main__":
    main()
