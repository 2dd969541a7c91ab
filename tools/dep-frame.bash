# The frame of the third-party builds (tools/build-openssl.sh,
# tools/build-curl.sh): arguments, a clean environment, build tools, the
# pinned Debian source, the cache and the log. Sourced, not run.
#
# A script sets DEP (the library's name), calls frame_start LINK ARCH, states
# its settings with frame_key, then fetches with frame_source, builds into a
# staging prefix and hands that to frame_finish.
#
# The cache: every build is kept in $LUMO_CACHE (default /var/cache/lumo-diag)
# under DEP-VERSION-ARCH-HASH, HASH covering the pinned source, the settings,
# the compiler and the frame itself, so that a change to any of them builds
# anew and a fresh clone on a machine that built the same before reuses it
# without touching apt or the network. LINK (e.g. build/openssl-armhf) is
# made a symbolic link to the entry. The entry holds the installed prefix
# (lib/, include/), build.stamp (what went in) and build.log; sources and
# object files are removed once the build succeeded.
#
# Reproducible: no path of the cache or of the work tree, and no date but the
# source's own, goes into what is built.
#
# Side effects outside the cache (root only, and only when needed): missing
# build tools are installed with apt-get, and
# /etc/apt/sources.list.d/lumo-deb-src.sources gets deb-src twins of the
# machine's own Debian entries so that `apt-get source` works.

set -euo pipefail

LUMO_CACHE=${LUMO_CACHE:-/var/cache/lumo-diag}
APT_LIST=/etc/apt/sources.list.d/lumo-deb-src.sources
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
              sed '/^[[:space:]]*#/d' "$FRAME_FILE" "$(readlink -f "$0")"; } | sha256sum | cut -c1-16)
    KEY=$DEP-$version-$ARCH-$hash
    ENTRY=$LUMO_CACHE/$KEY
    STAMP=$ENTRY/build.stamp
}

# Makes LINK a link to the entry. What LINK was before goes only if it is a
# link, or a build directory of this clone of the layout before the cache
# (it holds curl-build.stamp); anything else stays, and the build stops.
link_entry() {
    if [[ -e $LINK && ! -L $LINK ]]; then
        [[ -f $LINK/curl-build.stamp && $LINK == "$PWD"/* ]] ||
            die "$LINK exists and is not a link to the cache: move it away"
        rm -rf "$LINK"
    fi
    ln -sfn "$ENTRY" "$LINK.tmp.$$" && mv -T "$LINK.tmp.$$" "$LINK"
}

# frame_reuse FILE...: when the entry is complete (its stamp and FILEs, paths
# inside the entry, exist), links LINK to it and ends the script.
frame_reuse() {
    local f
    [[ -f $STAMP ]] || return 0
    for f in "$@"; do [[ -e $ENTRY/$f ]] || return 0; done
    [[ $(readlink "$LINK" 2>/dev/null) == "$ENTRY" ]] || link_entry
    exit 0
}

# frame_begin FILE...: one build of the entry at a time (parallel makes and
# clones share the cache); reuses it if another build finished meanwhile;
# then a work directory (WORK) and the log (LOG) of this build.
frame_begin() {
    mkdir -p "$LUMO_CACHE" || die "cannot create $LUMO_CACHE"
    exec 9>"$LUMO_CACHE/.$KEY.lock"
    flock 9
    frame_reuse "$@"
    WORK=$LUMO_CACHE/.work-$KEY
    rm -rf "$WORK"
    mkdir -p "$WORK"
    LOG=$WORK/build.log
    : >"$LOG"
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

apt_update() {
    is_root || die "apt-get update needs root"
    note "apt-get update"
    frame_run "apt-get update" env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" update
}

# frame_packages PKG...: installs the build tools that are missing (apt one
# build at a time, whatever the library or architecture).
frame_packages() {
    exec 8>/run/lock/lumo-build-apt.lock
    flock 8
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
    done
    if ((${#missing[@]})); then
        is_root || die "missing packages (need root to install): ${missing[*]}"
        note "installing ${missing[*]}"
        local install=(env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" install -y --no-install-recommends "${missing[@]}")
        if ! "${install[@]}" >>"$LOG" 2>&1; then
            apt_update  # fresh machines may have no package lists yet
            frame_run "apt-get install" "${install[@]}"
        fi
    fi
    command -v "$HOST-gcc" >/dev/null || die "$HOST-gcc not found"
}

# Every "deb" entry (classic one-line or deb822) of the machine for this
# release's suites, as a "deb-src" twin with the same URI, components and
# Signed-By, unless a deb-src entry for it exists already. No mirror is named here.
derive_deb_src() {
    local codename
    # shellcheck source=/dev/null
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n $codename ]] || die "no VERSION_CODENAME in /etc/os-release"
    local files=() f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $f && $f != "$APT_LIST" ]] && files+=("$f")
    done
    ((${#files[@]})) || return 0
    awk -v CODENAME="$codename" '
    function want(s) {
        return s == CODENAME || s == CODENAME "-updates" || s == CODENAME "-security" ||
               s == CODENAME "/updates"
    }
    # end of a deb822 stanza: remember its deb entries / existing deb-src entries
    function flush(   i, n, f, types, isdeb, issrc, un, uris, sn, su, u, k) {
        if (nf == 0) return
        if (tolower(val["enabled"]) != "no") {
            n = split(val["types"], types, /[ \t]+/); isdeb = issrc = 0
            for (i = 1; i <= n; i++) {
                if (types[i] == "deb") isdeb = 1
                if (types[i] == "deb-src") issrc = 1
            }
            if (isdeb) {
                ++ne; body[ne] = ""
                for (i = 1; i <= nf; i++) {
                    f = order[i]
                    if (f ~ /^(types|uris|suites|architectures|enabled)$/) continue
                    body[ne] = body[ne] name[f] ":" raw[f] "\n"
                }
            }
            un = split(val["uris"], uris, /[ \t]+/); sn = split(val["suites"], su, /[ \t]+/)
            for (u = 1; u <= un; u++) for (i = 1; i <= sn; i++) {
                if (uris[u] == "" || su[i] == "") continue
                k = uris[u] " " su[i]
                if (issrc) have[k] = 1
                if (isdeb && want(su[i])) { cand[++nc] = k; ent[k] = ne }
            }
        }
        nf = 0; cur = ""; delete val; delete raw; delete name
    }
    FNR == 1 { flush(); classic = (FILENAME !~ /\.sources$/) }
    classic {
        line = $0; sub(/#.*/, "", line)
        if (line ~ /^[ \t]*$/) next
        n = split(line, w, /[ \t]+/); i = (w[1] == "") ? 2 : 1
        type = w[i++]; opts = ""
        if (w[i] ~ /^\[/) {
            while (i <= n) {
                o = w[i++]; last = (o ~ /\]$/); gsub(/[\[\]]/, "", o)
                if (o != "") opts = opts " " o
                if (last) break
            }
        }
        uri = w[i++]; suite = w[i++]; comps = ""
        for (; i <= n; i++) comps = comps " " w[i]
        k = uri " " suite
        if (type == "deb-src") { have[k] = 1; next }
        if (type != "deb" || !want(suite)) next
        ++ne; body[ne] = "Components:" comps "\n"
        m = split(opts, ov, " ")
        for (j = 1; j <= m; j++) {
            p = index(ov[j], "="); if (p == 0) continue
            key = substr(ov[j], 1, p - 1); v = substr(ov[j], p + 1)
            if (key ~ /^arch/ || key ~ /[+-]$/) continue
            gsub(/,/, " ", v)
            body[ne] = body[ne] key ": " v "\n"
        }
        cand[++nc] = k; ent[k] = ne
        next
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (cur != "") { raw[cur] = raw[cur] "\n" $0; val[cur] = val[cur] " " $0 }; next }
    {
        p = index($0, ":"); if (p == 0) next
        cur = tolower(substr($0, 1, p - 1)); v = substr($0, p + 1)
        order[++nf] = cur; name[cur] = substr($0, 1, p - 1); raw[cur] = v
        sub(/^[ \t]+/, "", v); val[cur] = v
    }
    END {
        flush()
        for (c = 1; c <= nc; c++) {
            k = cand[c]
            if (k in have || k in done) continue
            done[k] = 1; split(k, ku, " ")
            printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\n%s", (printed++ ? "\n" : ""), ku[1], ku[2], body[ent[k]]
        }
    }' "${files[@]}"
}

# Writes (or removes) the deb-src list; true when it changed.
update_deb_src() {
    local wanted
    wanted=$(derive_deb_src)
    if [[ -n $wanted ]]; then
        wanted="# deb-src twins of this machine's Debian entries, written by tools/dep-frame.bash
# (lumo-diag) so that 'apt-get source' works.  Safe to delete.
$wanted"
        [[ -f $APT_LIST && $(cat "$APT_LIST") == "$wanted" ]] && return 1
        is_root || die "need root to write $APT_LIST"
        printf '%s\n' "$wanted" >"$APT_LIST"
        note "wrote $APT_LIST"
        return 0
    fi
    # The machine's own sources carry deb-src entries now; ours would duplicate them.
    [[ -f $APT_LIST ]] && is_root && rm -f "$APT_LIST" && return 0
    return 1
}

# frame_source PACKAGE VERSION FILE SHA256: downloads FILE of Debian's source
# package PACKAGE=VERSION into WORK/source and checks it against SHA256. FILE
# is the package's .dsc (the whole source package, unpacked with dpkg-source,
# which checks every file against it) or its upstream tarball (*.orig.tar.*,
# unpacked as it is). Sets SRCDIR to the unpacked tree.
frame_source() {
    local package=$1 version=$2 file=$3 sha256=$4 only
    case $file in
        *.dsc) only=--dsc-only ;;
        *.orig.tar.*) only=--tar-only ;;
        *) die "frame_source: $file is neither a .dsc nor an upstream tarball" ;;
    esac
    local dir=$WORK/source
    mkdir -p "$dir"
    update_deb_src && apt_update
    # (root downloads into a directory _apt cannot write to: skip the sandbox user)
    local fetch=("${APT_GET[@]}" -o APT::Sandbox::User=root source --download-only "$only" "$package=$version")
    [[ $only == --dsc-only ]] && fetch=("${APT_GET[@]}" -o APT::Sandbox::User=root source --download-only "$package=$version")
    note "apt-get source $package=$version ($file)"
    if ! (cd "$dir" && "${fetch[@]}") >>"$LOG" 2>&1; then
        apt_update
        # shellcheck disable=SC2016  # $1/$@ expand in the inner shell
        frame_run "apt-get source" bash -c 'cd "$1" && shift && "$@"' _ "$dir" "${fetch[@]}"
    fi
    exec 8>&-  # apt is done with
    [[ -f $dir/$file ]] || die "apt-get source gave no $file (see $LOG)"
    local got
    got=$(sha256sum <"$dir/$file" | cut -d' ' -f1)
    [[ $got == "$sha256" ]] || die "$file: SHA-256 $got, pinned $sha256"
    SRCDIR=$WORK/src
    case $file in
        *.dsc) frame_run "dpkg-source -x" dpkg-source --no-copy -x "$dir/$file" "$SRCDIR" ;;
        *)
            mkdir -p "$SRCDIR"
            frame_run "unpack $file" tar -xf "$dir/$file" -C "$SRCDIR" --strip-components=1 --no-same-owner
            ;;
    esac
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
    rm -rf "$ENTRY"
    mv "$prefix" "$ENTRY"
    mv "$ENTRY/build.stamp.tmp" "$STAMP"
    rm -rf "$WORK"
    link_entry
    note "built $KEY in $((SECONDS - START)) s -> $ENTRY"
}
