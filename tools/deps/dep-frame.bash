# The frame of the third-party builds (tools/deps/build-openssl.sh,
# tools/deps/build-curl.sh): arguments, a clean environment, build tools, the
# pinned Debian source, the cache and the log. Sourced, not run.
#
# A script sets DEP (the library's name), calls frame_start LINK ARCH, states
# its settings with frame_key, ends when the entry is built already
# (frame_reuse ... && exit 0), takes the entry (frame_begin ... || exit 0),
# then fetches with frame_source, builds into a staging prefix and hands that
# to frame_finish. The functions return; only the script ends itself.
#
# The cache: every build is kept in $LUMO_CACHE (default /var/cache/lumo-diag)
# under DEP-VERSION-ARCH-HASH, HASH covering the pinned source, the settings,
# the compiler and the frame itself, so that a change to any of them builds
# anew and a fresh clone on a machine that built the same before reuses it
# without touching apt or the network. LINK (e.g. build/openssl-armhf) is
# made a symbolic link to the entry. The entry holds the installed prefix
# (lib/, include/), build.stamp (what went in) and build.log; sources and
# object files are removed once the build succeeded. The entry a clone's link
# led to before goes once that clone built its successor (frame_finish);
# entries it never linked may be another clone's and stay. The key hashes the
# scripts' code, never their paths: moving a script keeps its entries.
#
# Reproducible: no path of the cache or of the work tree, and no date but the
# source's own, goes into what is built.
#
# Sources come through a private apt configuration in the cache (a deb-src
# entry for Debian's archive and the release the dependency is pinned to),
# checked by apt against Debian's signed index: the machine's own apt sources
# are neither read for this nor changed. The only side effect outside the
# cache (root only, and only when needed): missing build tools are installed
# with apt-get.

set -euo pipefail

LUMO_CACHE=${LUMO_CACHE:-/var/cache/lumo-diag}
# Debian's archive and its keyring (the keys of every current release).
DEBIAN_ARCHIVE=${LUMO_DEBIAN_ARCHIVE:-http://deb.debian.org/debian}
DEBIAN_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
APT_GET=(apt-get -o DPkg::Lock::Timeout=600)
FRAME_FILE=$(readlink -f "${BASH_SOURCE[0]}")

die() { echo "build-$DEP: error: $*" >&2; exit 1; }
note() { echo "build-$DEP: $*"; }
is_root() { [[ $(id -u) -eq 0 ]]; }

# frame_start LINK ARCH: checks the arguments and sets ARCH, HOST (the GNU
# triplet), MULTIARCH_LIBDIR, NATIVE_ARCH, LINK (absolute) and a clean
# environment: a calling make may export compilers, flags or pkg-config
# paths meant for another build.
frame_start() {
    [[ $# -eq 2 && -n $1 ]] || { echo "usage: $0 LINK ARCH" >&2; exit 2; }
    ARCH=$2
    case $ARCH in
        armhf | arm64 | amd64) ;;
        *) echo "build-$DEP: unsupported architecture: $ARCH (armhf, arm64, amd64)" >&2; exit 2 ;;
    esac
    HOST=$(dpkg-architecture -a"$ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null)
    MULTIARCH_LIBDIR=/usr/lib/$HOST
    NATIVE_ARCH=$(dpkg --print-architecture)
    mkdir -p "$(dirname -- "$1")"
    LINK=$(cd -- "$(dirname -- "$1")" && pwd)/$(basename -- "$1")
    unset CC CXX CPP LD AR RANLIB NM STRIP OBJDUMP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LIBS \
          PKG_CONFIG PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR CONFIG_SITE \
          MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES GNUMAKEFLAGS SOURCE_DATE_EPOCH
    export LC_ALL=C TZ=UTC
    umask 022
}

# frame_key VERSION SETTINGS...: the cache entry of this build: KEY
# (DEP-VERSION-ARCH-HASH), ENTRY (its directory) and STAMP. SETTINGS are every
# line that changes what is built (flags, options, patches' contents, pins);
# the code of the build script and of this frame counts too (not comments).
frame_key() {
    local version=$1; shift
    local compiler
    compiler=$("$HOST-gcc" --version 2>/dev/null | head -n 1) || compiler="$HOST-gcc missing"
    local hash
    hash=$( { printf '%s\n' "$DEP" "$version" "$HOST" "$compiler" "$@"
              sed -e '/^[[:space:]]*#/d' -e '/^[[:space:]]*$/d' "$FRAME_FILE" "$(readlink -f "$0")"; } |
            sha256sum | cut -c1-16)
    KEY=$DEP-$version-$ARCH-$hash
    ENTRY=$LUMO_CACHE/$KEY
    STAMP=$ENTRY/build.stamp
}

# Makes LINK a link to the entry. What LINK was before goes only if it is a
# link; anything else stays, and the build stops.
link_entry() {
    [[ -e $LINK && ! -L $LINK ]] && die "$LINK exists and is not a link to the cache: move it away"
    ln -sfn "$ENTRY" "$LINK.tmp.$$" && mv -T "$LINK.tmp.$$" "$LINK"
}

# entry_complete FILE...: whether the entry holds its stamp and FILEs (paths
# inside the entry).
entry_complete() {
    local f
    [[ -f $STAMP ]] || return 1
    for f in "$@"; do [[ -e $ENTRY/$f ]] || return 1; done
}

# frame_reuse FILE...: when the entry is complete, links LINK to it, notes
# its use and succeeds (the script then ends: frame_reuse ... && exit 0);
# fails when the entry is not complete.
frame_reuse() {
    entry_complete "$@" || return 1
    [[ $(readlink "$LINK" 2>/dev/null) == "$ENTRY" ]] || link_entry
    touch "$ENTRY/.used" 2>/dev/null || true
    [[ -n ${WORK:-} ]] && rm -rf "$WORK"
    return 0
}

# frame_log: a log for the steps before the entry is known (a script that
# must fetch to learn which version it builds); frame_begin takes it over.
frame_log() {
    mkdir -p "$LUMO_CACHE" || die "cannot create $LUMO_CACHE"
    LOG=$(mktemp "$LUMO_CACHE/.log-$DEP-$ARCH.XXXXXX")
}

# frame_begin FILE...: one build of the entry at a time (parallel makes and
# clones share the cache); fails when another build finished it meanwhile
# (then reused: the script ends, frame_begin ... || exit 0); else a work
# directory (WORK) and the log (LOG) of this build, holding what frame_log's
# log held.
frame_begin() {
    mkdir -p "$LUMO_CACHE" || die "cannot create $LUMO_CACHE"
    exec 9>"$LUMO_CACHE/.$KEY.lock"
    flock 9
    if frame_reuse "$@"; then
        [[ -n ${LOG:-} && $LOG == "$LUMO_CACHE"/.log-* ]] && rm -f "$LOG"
        return 1
    fi
    WORK=$LUMO_CACHE/.work-$KEY
    rm -rf "$WORK"
    mkdir -p "$WORK"
    if [[ -n ${LOG:-} && $LOG == "$LUMO_CACHE"/.log-* ]]; then
        mv "$LOG" "$WORK/build.log"
    else
        : >"$WORK/build.log"
    fi
    LOG=$WORK/build.log
    START=$SECONDS
}

# frame_run DESCRIPTION CMD...: runs CMD with its output in the log; on
# failure shows the log's tail and stops.
frame_run() {
    local what=$1; shift
    echo "=== $what: $*" >>"$LOG"
    if ! "$@" >>"$LOG" 2>&1; then
        echo "build-$DEP: FAILED: $what (full log: $LOG)" >&2
        tail -n 40 "$LOG" >&2
        exit 1
    fi
}

# frame_packages PKG...: installs the build tools that are missing, the C
# compiler for ARCH among them (apt one build at a time, whatever the library
# or architecture).
frame_packages() {
    exec 8>/run/lock/lumo-build-apt.lock
    flock 8
    local missing=() p compiler=gcc
    [[ $ARCH == "$NATIVE_ARCH" ]] || compiler=crossbuild-essential-$ARCH
    for p in "$@" "$compiler"; do
        dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
    done
    if ((${#missing[@]})); then
        is_root || die "missing packages (need root to install): ${missing[*]}"
        note "installing ${missing[*]}"
        local install=(env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" install -y --no-install-recommends "${missing[@]}")
        if ! "${install[@]}" >>"$LOG" 2>&1; then
            # fresh machines may have no package lists yet
            frame_run "apt-get update" env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" update
            frame_run "apt-get install" "${install[@]}"
        fi
    fi
    exec 8>&-
    command -v "$HOST-gcc" >/dev/null || die "$HOST-gcc not found"
}

# frame_apt SUITE: a private apt configuration for Debian's source packages
# of SUITE (e.g. trixie: the suites trixie and trixie-updates of Debian's
# archive, main), kept in the cache and brought up to date; sets APT_SRC, the
# apt-get command that uses it. Nothing of the machine's apt configuration
# but its keyring goes into it.
frame_apt() {
    local suite=$1
    frame_apt_private "$suite" deb-src "$suite $suite-updates"
    APT_SRC=("${APT_PRIVATE[@]}")
}

# frame_apt_debs ARCH SUITE...: the same for Debian's binary packages of ARCH
# in the SUITEs, to be downloaded (apt-get download) and unpacked, never
# installed: the machine's dpkg status is not read either. Sets APT_DEB.
frame_apt_debs() {
    local arch=$1; shift
    frame_apt_private "debs-$arch" deb "$*" "Architectures: $arch" \
        -o Dir::State::status=/dev/null -o APT::Architecture="$arch" -o APT::Architectures="$arch"
    APT_DEB=("${APT_PRIVATE[@]}")
}

# frame_apt_private NAME TYPE SUITES [LINE [APT_OPTION...]]: the private
# configuration $LUMO_CACHE/.apt-NAME of one deb822 entry (TYPE, SUITES and
# LINE), locked until frame_unpack or the script's end and updated; sets
# APT_PRIVATE.
frame_apt_private() {
    local name=$1 type=$2 suites=$3 line=${4:-}
    local dir=$LUMO_CACHE/.apt-$name file=debian
    [[ $type == deb-src ]] && file=debian-src
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/preferences.d"
    printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n%s' \
        "$type" "$DEBIAN_ARCHIVE" "$suites" "$DEBIAN_KEYRING" "${line:+$line$'\n'}" >"$dir/sources.list.d/$file.sources"
    APT_PRIVATE=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/sources.list.d"
                 -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts="$dir/preferences.d"
                 -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache"
                 -o APT::Sandbox::User=root -o Acquire::Languages=none "${@:5}")
    exec 7>"$dir/.lock"
    flock 7
    note "apt-get update ($suites $type of $DEBIAN_ARCHIVE)"
    frame_run "apt-get update ($name)" "${APT_PRIVATE[@]}" update
}

# frame_versions PACKAGE: every version of the source package that the
# private configuration lists, newest first (GNU sort's version order is
# Debian's, "~" included).
frame_versions() {
    apt-cache "${APT_SRC[@]:1}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -rV
}

# frame_dsc_sha PACKAGE VERSION: the SHA-256 of the version's .dsc that the
# signed index gives; nothing when the index does not list it.
frame_dsc_sha() {
    apt-cache "${APT_SRC[@]:1}" showsrc --only-source "$1" 2>/dev/null |
        awk -v v="$2" -v dsc="${1}_${2#*:}.dsc" '
            /^$/ { mine = 0; sums = 0 }
            $1 == "Version:" { mine = ($2 == v) }
            /^[^ ]/ { sums = ($1 == "Checksums-Sha256:") }
            mine && sums && NF == 3 && $3 == dsc { print $1; exit }'
}

# frame_fetch PACKAGE VERSION: downloads Debian's source package
# PACKAGE=VERSION through the private configuration (apt checks the .dsc
# against the signed index) into the cache's shared source directory, where
# files already there are not fetched again; false when the archive does not
# serve every file of it. Sets DSC (the .dsc's path).
frame_fetch() {
    local package=$1 version=$2
    local dir=$LUMO_CACHE/.sources/$package
    mkdir -p "$dir"
    note "apt-get source $package=$version"
    echo "=== apt-get source $package=$version" >>"$LOG"
    DSC=$dir/${package}_${version#*:}.dsc
    exec 5>"$dir/.lock"
    flock 5
    (cd "$dir" && "${APT_SRC[@]}" source --download-only --only-source "$package=$version") >>"$LOG" 2>&1 &&
        [[ -f $DSC ]]
    local ok=$?
    exec 5>&-
    return $ok
}

# frame_unpack [SHA256]: checks the fetched .dsc against SHA256 (when given),
# unpacks it with dpkg-source, which checks every file against the .dsc and
# applies Debian's patch series, and lets go of the private configuration.
# Sets SRCDIR (the unpacked tree) and SOURCE_LINES (a "source-file: FILE
# SHA256" line for each file of the package, the .dsc first), and exports
# SOURCE_DATE_EPOCH: dates that end up in build products are the package's
# own, as in Debian.
frame_unpack() {
    local sha256=${1:-} got line
    exec 7>&-
    got=$(sha256sum <"$DSC" | cut -d' ' -f1)
    [[ -z $sha256 || $got == "$sha256" ]] || die "$(basename "$DSC"): SHA-256 $got, pinned $sha256"
    SOURCE_LINES=("source-file: $(basename "$DSC") $got")
    while read -r line; do SOURCE_LINES+=("source-file: $line"); done < <(
        sed -n '/^Checksums-Sha256:/,/^[^ ]/{s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\2 \1/p}' "$DSC")
    SRCDIR=$WORK/src
    frame_run "dpkg-source -x" dpkg-source --no-copy -x "$DSC" "$SRCDIR"
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$SRCDIR/debian/changelog" -S Timestamp)
    export SOURCE_DATE_EPOCH
}

# frame_relocatable PC...: pkg-config files that work wherever the cache is.
frame_relocatable() {
    sed -i -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' -e 's|^exec_prefix=.*|exec_prefix=${prefix}|' \
        -e 's|^libdir=.*|libdir=${exec_prefix}/lib|' -e 's|^includedir=.*|includedir=${prefix}/include|' "$@"
}

# frame_notices PREFIX FILE...: what is inside and under which terms, for
# whoever passes the tool on: the upstream licence FILEs (in SRCDIR) and
# Debian's copyright file in PREFIX/share/licenses, and the patch series
# dpkg-source applied, less REVERSE_PATCHES (when set), in
# PREFIX/share/debian-patches.
frame_notices() {
    local prefix=$1; shift
    mkdir -p "$prefix/share/licenses"
    (cd "$SRCDIR" && cp "$@" debian/copyright "$prefix/share/licenses/")
    grep -vxF -f <(printf '%s\n' "${REVERSE_PATCHES[@]+"${REVERSE_PATCHES[@]}"}") "$SRCDIR/debian/patches/series" \
        >"$prefix/share/debian-patches" || true
}

# frame_source PACKAGE VERSION SHA256: frame_fetch and frame_unpack of a
# pinned source package; stops when it is not served.
frame_source() {
    frame_fetch "$1" "$2" || die "the archive does not serve $1 $2 (see $LOG)"
    frame_unpack "$3"
}

# frame_finish PREFIX FILE...: moves the installed PREFIX into the cache
# entry with its stamp (STAMP_LINES, then "files:" FILE...) and log, links
# LINK to it and removes the work directory.
frame_finish() {
    local prefix=$1; shift
    local f
    for f in "$@"; do [[ -e $prefix/$f ]] || die "the build installed no $f"; done
    {
        printf '%s\n' "${STAMP_LINES[@]}"
        echo "key: $KEY"
        echo "seconds: $((SECONDS - START))"
    } >"$prefix/build.stamp.tmp"
    cp "$LOG" "$prefix/build.log"
    local before
    before=$(readlink "$LINK" 2>/dev/null || true)
    rm -rf "$ENTRY"
    mv "$prefix" "$ENTRY"
    mv "$ENTRY/build.stamp.tmp" "$STAMP"
    rm -rf "$WORK"
    link_entry
    note "built $KEY in $((SECONDS - START)) s -> $ENTRY"
    prune_superseded "$before"
}

# prune_superseded OLD: the entry that LINK led to before this build (OLD),
# now superseded for this clone, goes, unless a build used it in the last
# half hour (another clone may be building with it right now). Entries this
# clone never linked stay: they may be another clone's, at another commit.
prune_superseded() {
    local old=$1
    [[ -n $old && $old != "$ENTRY" && -d $old && -f $old/build.stamp ]] || return 0
    [[ $(dirname "$old") == "$LUMO_CACHE" && $(basename "$old") == "$DEP"-*-"$ARCH"-* ]] || return 0
    [[ -n $(find "$old/build.stamp" "$old/.used" -maxdepth 0 -mmin -30 2>/dev/null) ]] && return 0
    rm -rf "$old" "$LUMO_CACHE/.$(basename "$old").lock"
    note "removed the entry this build supersedes, $(basename "$old")"
}
