#!/usr/bin/env bash
# Build a minimal static libcurl for one Debian architecture (armhf, arm64 or
# amd64) from Debian's own curl source package, and cache the result.
#
#   tools/build-curl.sh OUTDIR [ARCH]     e.g. tools/build-curl.sh build/curl-arm64 arm64
#                                         (ARCH defaults to armhf)
#
# Result: OUTDIR/lib/libcurl.a, OUTDIR/include/curl/*.h (and
# OUTDIR/lib/pkgconfig/libcurl.pc).  Link with
#   -DCURL_STATICLIB -I OUTDIR/include OUTDIR/lib/libcurl.a -lnghttp2 -lssl -lcrypto -pthread
#
# Why build it ourselves: Debian's libcurl.a pulls in Kerberos (gssapi) and
# p11-kit, which ship no static libraries, so it cannot be linked into a fully
# static executable.  This one has HTTP and HTTPS only, with OpenSSL, HTTP/2
# (nghttp2), the threaded resolver, IPv6 and proxy support (CONNECT via
# HTTPS_PROXY and friends, NO_PROXY); everything else is switched off.  Every
# architecture gets the same recipe.
#
# Reproducible: the same source package and settings give the same libcurl.a
# in any directory at any time (source paths mapped away, SOURCE_DATE_EPOCH
# from the package's changelog, deterministic archives).
#
# Caching: OUTDIR/curl-build.stamp records the Debian source version, the
# architecture and a hash of the build settings.  If it and OUTDIR/lib/libcurl.a
# exist and the settings are unchanged, the script exits at once without
# touching apt or the network.
#
# Side effects outside the build tree (root only, and only when needed):
#   * installs missing build tools with apt-get (checked with dpkg-query first);
#   * adds /etc/apt/sources.list.d/lumo-deb-src.sources, a deb-src copy of the
#     machine's own Debian entries, so that `apt-get source curl` works.
#
# Work files live next to OUTDIR: <parent>/<name>-src (source tree) and
# <parent>/<name>.log (full tool output; its tail is shown on failure), where
# <name> is OUTDIR's last component.

set -euo pipefail

[[ ($# -eq 1 || $# -eq 2) && -n $1 ]] || { echo "usage: $0 OUTDIR [ARCH]" >&2; exit 2; }
ARCH=${2:-armhf}
case $ARCH in
    armhf | arm64 | amd64) ;;
    *) echo "build-curl: unsupported architecture: $ARCH (armhf, arm64, amd64)" >&2; exit 2 ;;
esac
HOST=$(dpkg-architecture -a"$ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null)
MULTIARCH_LIBDIR=/usr/lib/$HOST
SRC_PACKAGE=curl
APT_LIST=/etc/apt/sources.list.d/lumo-deb-src.sources
# Debian patches that rename the library to libcurl-nss / libcurl-gnutls;
# reversed in this order so the build produces a plain libcurl.
REVERSE_PATCHES=(99_nss.patch 90_gnutls.patch)
# Build-time tools this script needs (the compilers and the development
# libraries of every architecture normally come from the project's deps step).
NATIVE_ARCH=$(dpkg --print-architecture)
NEEDED_PKGS=(dpkg-dev patch make xz-utils "pkg-config:$NATIVE_ARCH"
             "libssl-dev:$NATIVE_ARCH" "libssl-dev:$ARCH" "libnghttp2-dev:$NATIVE_ARCH" "libnghttp2-dev:$ARCH")
if [[ $ARCH == "$NATIVE_ARCH" ]]; then NEEDED_PKGS+=(gcc); else NEEDED_PKGS+=("crossbuild-essential-$ARCH"); fi

# SRCDIR in the flags stands for the unpacked source tree.
BUILD_CFLAGS="-Os -ffunction-sections -fdata-sections -ffile-prefix-map=SRCDIR=."
CONFIGURE_ARGS=(
    --host="$HOST"
    --disable-shared --enable-static
    --with-openssl --with-nghttp2
    --enable-threaded-resolver --enable-proxy --enable-ipv6 --enable-http
    --without-ca-bundle --without-ca-path --without-ca-fallback
    # libcurl must not load the openssl.cnf of whatever machine the tool runs on
    --disable-openssl-auto-load-config
    # every protocol but HTTP(S)
    --disable-dict --disable-file --disable-ftp --disable-gopher --disable-imap
    --disable-ldap --disable-ldaps --disable-mqtt --disable-pop3 --disable-rtsp
    --disable-smb --disable-smtp --disable-telnet --disable-tftp
    --disable-websockets
    # features not needed (kept on: verbose texts, date parsing, socketpair
    # wake-ups for the threaded resolver, basic proxy/server auth)
    --disable-cookies --disable-alt-svc --disable-hsts --disable-netrc
    --disable-manual --disable-libcurl-option --disable-ntlm --disable-ntlm-wb
    --disable-crypto-auth --disable-tls-srp --disable-sspi --disable-doh
    --disable-mime --disable-progress-meter --disable-dnsshuffle
    --disable-unix-sockets --disable-get-easy-options --disable-headers-api
    --disable-versioned-symbols --disable-dependency-tracking
    --without-libidn2 --without-libpsl --without-brotli --without-zstd
    --without-zlib --without-librtmp --without-libssh2 --without-libssh
    --without-wolfssh --without-gssapi --without-libgsasl --without-hyper
    --without-quiche --without-ngtcp2 --without-nghttp3 --without-msh3
)

die() { echo "build-curl: error: $*" >&2; exit 1; }
note() { echo "build-curl: $*"; }

mkdir -p "$(dirname -- "$1")"
PARENT=$(cd -- "$(dirname -- "$1")" && pwd)
OUTDIR=$PARENT/$(basename -- "$1")
NAME=$(basename -- "$1")
WORK=$PARENT/$NAME-src
LOG=$PARENT/$NAME.log
STAMP=$OUTDIR/curl-build.stamp

# Anything that changes the produced library goes into this hash, so editing
# the settings above invalidates the cache.
CONFIG_HASH=$( { printf '%s\n' "$HOST" "$BUILD_CFLAGS" "${CONFIGURE_ARGS[@]}" "${REVERSE_PATCHES[@]}"; } \
               | sha256sum | cut -c1-16)

is_cached() {
    [[ -f $OUTDIR/lib/libcurl.a && -f $OUTDIR/include/curl/curl.h && -f $STAMP ]] &&
        grep -q "^source: $SRC_PACKAGE " "$STAMP" &&
        grep -qx "host: $HOST" "$STAMP" &&
        grep -qx "config: $CONFIG_HASH" "$STAMP"
}

is_cached && exit 0

# One build at a time per output directory (parallel make may start us twice).
if command -v flock >/dev/null; then
    exec 9>"$PARENT/.$NAME.lock"
    flock 9
    is_cached && exit 0
fi

START=$SECONDS
: >"$LOG"

# apt (packages, sources, package lists) one build at a time, whatever the
# architecture: builds for several architectures may run side by side.
if command -v flock >/dev/null; then
    exec 8>/run/lock/lumo-build-curl-apt.lock
    flock 8
fi

# Start from a clean environment: a calling make may export compilers, flags,
# pkg-config paths or MAKEFLAGS overrides meant for the native build.
unset CC CXX CPP LD AR RANLIB NM STRIP OBJDUMP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LIBS \
      PKG_CONFIG PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR CONFIG_SITE \
      MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES GNUMAKEFLAGS
export LC_ALL=C

# run DESCRIPTION CMD...: run CMD with its output in the log; on failure show
# the log's tail and stop.
run() {
    local what=$1; shift
    echo "=== $what: $*" >>"$LOG"
    if ! "$@" >>"$LOG" 2>&1; then
        echo "build-curl: FAILED: $what (full log: $LOG)" >&2
        tail -n 40 "$LOG" >&2
        exit 1
    fi
}

is_root() { [[ $(id -u) -eq 0 ]]; }

APT_GET=(apt-get -o DPkg::Lock::Timeout=600)
apt_update() {
    is_root || die "apt-get update needs root"
    note "apt-get update"
    run "apt-get update" env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" update
}

# --- 1. build tools -----------------------------------------------------------
missing=()
for p in "${NEEDED_PKGS[@]}"; do
    dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed ||
        missing+=("$p")
done
if ((${#missing[@]})); then
    is_root || die "missing packages (need root to install): ${missing[*]}"
    note "installing ${missing[*]}"
    install_cmd=(env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" install -y --no-install-recommends "${missing[@]}")
    if ! "${install_cmd[@]}" >>"$LOG" 2>&1; then
        apt_update        # fresh machines may have no package lists yet
        run "apt-get install" "${install_cmd[@]}"
    fi
fi
command -v "$HOST-gcc" >/dev/null || die "$HOST-gcc not found"

# --- 2. deb-src entry derived from the machine's own apt sources --------------
# Every "deb" entry (classic one-line or deb822) for this release's suites gets
# a "deb-src" twin with the same URI, components and Signed-By, unless a deb-src
# entry for it exists already.  No mirror is named here.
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

sources_added=0
wanted=$(derive_deb_src)
if [[ -n $wanted ]]; then
    wanted="# deb-src twins of this machine's Debian entries, written by tools/build-curl.sh
# (lumo-diag) so that 'apt-get source curl' works.  Safe to delete.
$wanted"
    if [[ ! -f $APT_LIST ]] || [[ $(cat "$APT_LIST") != "$wanted" ]]; then
        is_root || die "need root to write $APT_LIST"
        printf '%s\n' "$wanted" >"$APT_LIST"
        note "wrote $APT_LIST"
        sources_added=1
    fi
elif [[ -f $APT_LIST ]]; then
    # The machine's own sources carry deb-src entries now; ours would duplicate them.
    is_root && rm -f "$APT_LIST" && sources_added=1
fi

# --- 3. fetch and unpack the source package ----------------------------------
rm -rf "$WORK"
mkdir -p "$WORK"
((sources_added)) && apt_update
# (root downloads into a directory _apt cannot write to: skip the sandbox user)
APT_SOURCE=("${APT_GET[@]}" -o APT::Sandbox::User=root source "$SRC_PACKAGE")
note "apt-get source $SRC_PACKAGE"
echo "=== apt-get source: ${APT_SOURCE[*]}" >>"$LOG"
if ! (cd "$WORK" && "${APT_SOURCE[@]}") >>"$LOG" 2>&1; then
    ((sources_added)) && { tail -n 20 "$LOG" >&2; die "apt-get source $SRC_PACKAGE failed"; }
    apt_update
    rm -rf "$WORK" && mkdir -p "$WORK"
    # shellcheck disable=SC2016  # $1/$@ expand in the inner shell
    run "apt-get source" bash -c 'cd "$1" && shift && "$@"' _ "$WORK" "${APT_SOURCE[@]}"
fi

SRCDIR=
for d in "$WORK"/"$SRC_PACKAGE"-*/; do
    [[ -f $d/debian/changelog ]] && SRCDIR=${d%/}
done
[[ -n $SRCDIR ]] || die "no unpacked source tree in $WORK"
exec 8>&-   # apt is done with
VERSION=$(dpkg-parsechangelog -l "$SRCDIR/debian/changelog" -S Version)
note "source: $SRC_PACKAGE $VERSION"
# Dates that end up in build products are the package's own, as in Debian.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$SRCDIR/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

# --- 4. undo the library renaming --------------------------------------------
cd "$SRCDIR"
for p in "${REVERSE_PATCHES[@]}"; do
    [[ -f debian/patches/$p ]] || die "debian/patches/$p not found in $SRC_PACKAGE $VERSION"
    run "reverse $p" patch -R -p1 --no-backup-if-mismatch -i "debian/patches/$p"
done
# dpkg-source applied the Debian patches, which touch automake/autoconf inputs
# (Makefile.am, configure.ac, ...).  Date those inputs back so make does not
# try to rerun automake/autoconf (not installed, not wanted): the shipped
# configure and Makefile.in are used as they are.  What the remaining patches
# change there (zsh completion, GSS-API link flags, OpenLDAP) is not built here.
autotools_inputs=$(sed -n 's,^+++ [^/]*/\([^[:space:]]*\).*,\1,p' debian/patches/* |
                   grep -E '(^|/)(Makefile\.am|Makefile\.inc|configure\.ac|acinclude\.m4|[^/]*\.m4)$' |
                   sort -u || true)
for f in $autotools_inputs; do
    [[ -f $f ]] && touch -d '2000-01-01 00:00:00' "$f"
done

# --- 5. configure and build --------------------------------------------------
PKG_CONFIG_CMD=$(command -v "$HOST-pkg-config" || true)
if [[ -z $PKG_CONFIG_CMD ]]; then
    # No cross pkg-config (it comes with pkgconf:armhf); a wrapper that reads
    # only the armhf .pc files does the same job.
    PKG_CONFIG_CMD=$WORK/$HOST-pkg-config
    cat >"$PKG_CONFIG_CMD" <<EOF
#!/bin/sh
PKG_CONFIG_LIBDIR=$MULTIARCH_LIBDIR/pkgconfig:/usr/share/pkgconfig
export PKG_CONFIG_LIBDIR
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
exec pkg-config "\$@"
EOF
    chmod +x "$PKG_CONFIG_CMD"
fi

note "configure (log: $LOG)"
run configure env PKG_CONFIG="$PKG_CONFIG_CMD" CFLAGS="${BUILD_CFLAGS//SRCDIR/$SRCDIR}" \
    CC="$HOST-gcc" CPP="$HOST-gcc -E" AR="$HOST-ar" RANLIB="$HOST-ranlib" \
    NM="$HOST-nm" STRIP="$HOST-strip" LDFLAGS="-L$MULTIARCH_LIBDIR" \
    ./configure --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
    --prefix="$OUTDIR" "${CONFIGURE_ARGS[@]}"

# configure must have found what the tool relies on, and nothing must have
# quietly switched it off.
config_h=lib/curl_config.h
for def in USE_OPENSSL USE_NGHTTP2 USE_THREADS_POSIX ENABLE_IPV6 CURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG; do
    grep -q "^#define $def 1" "$config_h" || die "configure: $def not set in $config_h (see $LOG)"
done
for def in CURL_DISABLE_HTTP CURL_DISABLE_PROXY USE_GNUTLS USE_NSS HAVE_GSSAPI HAVE_LIBZ; do
    ! grep -q "^#define $def " "$config_h" || die "configure: unexpected $def in $config_h (see $LOG)"
done
if grep -q 'unrecognized options' "$LOG"; then
    grep 'unrecognized options' "$LOG" | head -n1 | sed 's/^/build-curl: /'
fi

note "make -C lib"
run "make lib" make -C lib -j2 V=1
run "make include" make -C include V=1

# --- 6. install (via a staging directory, so OUTDIR is never half-written) ---
STAGE=$WORK/stage
rm -rf "$STAGE"
run "install lib" make -C lib DESTDIR="$STAGE" install
run "install include" make -C include DESTDIR="$STAGE" install
run "install libcurl.pc" make DESTDIR="$STAGE" install-pkgconfigDATA
rm -f "$STAGE$OUTDIR"/lib/*.la
rm -rf "$OUTDIR"
mv "$STAGE$OUTDIR" "$OUTDIR"
rm -rf "$STAGE"
{
    echo "source: $SRC_PACKAGE $VERSION"
    echo "host: $HOST"
    echo "config: $CONFIG_HASH"
} >"$STAMP"

# --- 7. summary --------------------------------------------------------------
echo "build-curl: built libcurl from $SRC_PACKAGE $VERSION for $HOST in $((SECONDS - START)) s"
sed -n '/^configure: Configured to build curl/,/^ *Features:/p' "$LOG" |
    grep -E '^ *(SSL|IPv6|HTTP2|resolver|Verbose errors|Protocols|Features):' | sed 's/^ */  /'
echo "  libcurl.a: $(du -k "$OUTDIR/lib/libcurl.a" | cut -f1) KiB ($OUTDIR/lib/libcurl.a)"
