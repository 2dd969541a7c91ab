#!/usr/bin/env bash
# Build a minimal static libcurl for one Debian architecture (armhf, arm64 or
# amd64) from Debian's own curl source package, against our static OpenSSL
# and nghttp2 (tools/deps/build-openssl.sh, tools/deps/build-nghttp2.sh), and cache it
# (tools/deps/dep-frame.bash).
#
#   tools/deps/build-curl.sh LINK ARCH OPENSSL NGHTTP2
#   e.g. tools/deps/build-curl.sh build/curl-arm64 arm64 build/openssl-arm64 build/nghttp2-arm64
#
# Result: LINK -> the cache entry, holding lib/libcurl.a, include/curl/*.h,
# lib/pkgconfig/libcurl.pc, share/licenses/ (COPYING, Debian's copyright
# file) and share/debian-patches (the series that dpkg-source applied, less
# the two reversed below).  Link with
#   -DCURL_STATICLIB -I LINK/include LINK/lib/libcurl.a NGHTTP2/lib/libnghttp2.a
#   OPENSSL/lib/libssl.a OPENSSL/lib/libcrypto.a -pthread
#
# Why build it ourselves: Debian's libcurl.a pulls in Kerberos (gssapi) and
# p11-kit, which ship no static libraries, so it cannot be linked into a fully
# static executable.  This one has HTTP and HTTPS only, with OpenSSL, HTTP/2
# (nghttp2), the threaded resolver, IPv6 and proxy support (CONNECT
# via HTTPS_PROXY and friends, NO_PROXY); everything else is switched off.
# Every architecture gets the same recipe; on 32-bit ARM with 64-bit time_t.
#
# Reproducible: the same source package and settings give the same libcurl.a
# in any directory at any time (source paths mapped away, SOURCE_DATE_EPOCH
# from the package's changelog, deterministic archives).
set -euo pipefail
DEP=curl
. "$(dirname "$0")/dep-frame.bash"
[[ $# -eq 4 && -n $3 && -n $4 ]] || { echo "usage: $0 LINK ARCH OPENSSL NGHTTP2" >&2; exit 2; }
OPENSSL=$(readlink -f "$3")
[[ -f $OPENSSL/lib/libssl.a && -f $OPENSSL/build.stamp ]] || { echo "build-curl: no OpenSSL build at $3" >&2; exit 2; }
NGHTTP2=$(readlink -f "$4")
[[ -f $NGHTTP2/lib/libnghttp2.a && -f $NGHTTP2/build.stamp ]] || { echo "build-curl: no nghttp2 build at $4" >&2; exit 2; }
frame_start "$1" "$2"

SRC_PACKAGE=curl
SRC_SUITE=bookworm
SRC_VERSION=7.88.1-10+deb12u15
SRC_DSC_SHA256=2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4
LICENSE=curl
# Debian patches that rename the library to libcurl-nss / libcurl-gnutls;
# reversed in this order so the build produces a plain libcurl.
REVERSE_PATCHES=(99_nss.patch 90_gnutls.patch)
NEEDED_PKGS=(dpkg-dev patch make xz-utils "pkg-config:$NATIVE_ARCH")

# SRCDIR in the flags stands for the unpacked source tree.
BUILD_CFLAGS="-Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables"
BUILD_CFLAGS+=" -ffile-prefix-map=SRCDIR=."
[[ $ARCH == armhf ]] && BUILD_CFLAGS+=" -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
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

frame_key "${SRC_VERSION%-*}" "source $SRC_PACKAGE $SRC_VERSION $SRC_DSC_SHA256" "cflags $BUILD_CFLAGS" \
    "${CONFIGURE_ARGS[@]}" "${REVERSE_PATCHES[@]}" "openssl $(sed -n 's/^key: //p' "$OPENSSL/build.stamp")" \
    "nghttp2 $(sed -n 's/^key: //p' "$NGHTTP2/build.stamp")"
WANT=(lib/libcurl.a include/curl/curl.h share/licenses/COPYING)
frame_reuse "${WANT[@]}" && exit 0
frame_begin "${WANT[@]}" || exit 0

# --- 1. build tools and the source package ----------------------------------
frame_packages "${NEEDED_PKGS[@]}"
frame_apt "$SRC_SUITE"
frame_source "$SRC_PACKAGE" "$SRC_VERSION" "$SRC_DSC_SHA256"
note "source: $SRC_PACKAGE $SRC_VERSION from $SRC_SUITE"

# --- 2. undo the library renaming --------------------------------------------
cd "$SRCDIR"
for p in "${REVERSE_PATCHES[@]}"; do
    [[ -f debian/patches/$p ]] || die "debian/patches/$p not found in $SRC_PACKAGE $SRC_VERSION"
    frame_run "reverse $p" patch -R -p1 --no-backup-if-mismatch -i "debian/patches/$p"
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

# --- 3. configure and build --------------------------------------------------
# pkg-config for the target: our OpenSSL's and nghttp2's .pc files only;
# configure's own PKG_CONFIG_LIBDIR wins.
PKG_CONFIG_CMD=$WORK/$HOST-pkg-config
cat >"$PKG_CONFIG_CMD" <<EOF
#!/bin/sh
PKG_CONFIG_LIBDIR=\${PKG_CONFIG_LIBDIR:-$OPENSSL/lib/pkgconfig:$NGHTTP2/lib/pkgconfig}
export PKG_CONFIG_LIBDIR
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
exec pkg-config "\$@"
EOF
chmod +x "$PKG_CONFIG_CMD"

note "configure (log: $LOG)"
frame_run configure env PKG_CONFIG="$PKG_CONFIG_CMD" CFLAGS="${BUILD_CFLAGS//SRCDIR/$SRCDIR}" \
    CC="$HOST-gcc" CPP="$HOST-gcc -E" AR="$HOST-ar" RANLIB="$HOST-ranlib" \
    NM="$HOST-nm" STRIP="$HOST-strip" LDFLAGS="-L$OPENSSL/lib -L$NGHTTP2/lib -L$MULTIARCH_LIBDIR" \
    ./configure --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
    --prefix=/usr "${CONFIGURE_ARGS[@]/#--with-openssl/--with-openssl=$OPENSSL}"

# configure must have found what the tool relies on, our OpenSSL among it,
# and nothing must have quietly switched it off.
config_h=lib/curl_config.h
for def in USE_OPENSSL USE_NGHTTP2 USE_THREADS_POSIX ENABLE_IPV6 CURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG; do
    grep -q "^#define $def 1" "$config_h" || die "configure: $def not set in $config_h (see $LOG)"
done
for def in CURL_DISABLE_HTTP CURL_DISABLE_PROXY USE_GNUTLS USE_NSS HAVE_GSSAPI HAVE_LIBZ; do
    ! grep -q "^#define $def " "$config_h" || die "configure: unexpected $def in $config_h (see $LOG)"
done
grep -q "^CPPFLAGS = .*$OPENSSL/" lib/Makefile || die "configure: not built against $OPENSSL (see $LOG)"
grep -q "^CPPFLAGS = .*$NGHTTP2/" lib/Makefile || die "configure: not built against $NGHTTP2 (see $LOG)"
if grep -q 'unrecognized options' "$LOG"; then
    grep 'unrecognized options' "$LOG" | head -n1 | sed 's/^/build-curl: /'
fi

note "make -C lib"
frame_run "make lib" make -C lib -j2 V=1
frame_run "make include" make -C include V=1

# --- 4. install into a staging prefix, then the cache ---------------------------
STAGE=$WORK/stage
frame_run "install lib" make -C lib DESTDIR="$STAGE" install
frame_run "install include" make -C include DESTDIR="$STAGE" install
frame_run "install libcurl.pc" make DESTDIR="$STAGE" install-pkgconfigDATA
PREFIX=$STAGE/usr
rm -f "$PREFIX"/lib/*.la
frame_relocatable "$PREFIX/lib/pkgconfig/libcurl.pc"
frame_notices "$PREFIX" COPYING
summary=$(sed -n '/^configure: Configured to build curl/,/^ *Features:/p' "$LOG" |
          grep -E '^ *(SSL|IPv6|HTTP2|resolver|Verbose errors|Protocols|Features):' | sed 's/^ */  /')
STAMP_LINES=("package: $SRC_PACKAGE" "version: $SRC_VERSION" "upstream: ${SRC_VERSION%-*}" "suite: $SRC_SUITE"
             "license: $LICENSE" "${SOURCE_LINES[@]}" "reversed: ${REVERSE_PATCHES[*]}"
             "host: $HOST" "cflags: $BUILD_CFLAGS" "openssl: $(sed -n 's/^key: //p' "$OPENSSL/build.stamp")"
             "nghttp2: $(sed -n 's/^key: //p' "$NGHTTP2/build.stamp")")
frame_finish "$PREFIX" "${WANT[@]}"
printf '%s\n' "$summary"
echo "  libcurl.a: $(du -k "$ENTRY/lib/libcurl.a" | cut -f1) KiB"
