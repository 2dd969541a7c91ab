#!/usr/bin/env bash
# Build a static OpenSSL 3.0 for one Debian architecture (armhf, arm64 or
# amd64) from the upstream tarball of Debian's source package, configured for
# what the tool needs and nothing else, and cache it (tools/dep-frame.bash).
#
#   tools/build-openssl.sh LINK ARCH     e.g. tools/build-openssl.sh build/openssl-armhf armhf
#
# Result: LINK -> the cache entry, holding lib/libssl.a, lib/libcrypto.a,
# include/openssl/*.h and lib/pkgconfig/*.pc (relocatable).
#
# Why build it ourselves, not link Debian's libssl.a/libcrypto.a:
#   * 64-bit time on ARMv7: Debian's armhf libraries use a 32-bit time_t and
#     take every date from 2038-01-19 03:14:08 UTC on as invalid;
#   * randomness that never waits: OpenSSL 3.0 waits on /dev/random without a
#     limit where the kernel lacks getrandom (before 3.17), leaves a System V
#     shared-memory marker (key 0x72) until reboot, and its getrandom blocks
#     until the kernel's pool is ready after boot (see the patch);
#   * cheap roots: each certificate's key is decoded by its own method, not
#     through a decoder context set up per certificate (see the patch);
#   * size: a TLS client alone (below) is about half of Debian's libraries;
#     on ARMv7 without the precomputed table of P-256's generator (a patch).
#
# The configuration: a TLS 1.2 and 1.3 client with the library's default
# suites and groups among what remains (AES-GCM, ChaCha20-Poly1305, and
# AES-CBC for TLS 1.2; X25519, P-256, P-384, P-521, X448), X.509
# verification, PEM and DER, RSA, RSA-PSS, ECDSA and EdDSA signatures, ALPN.
# No engines, modules, configuration file, SSL 3, TLS 1.0 and 1.1, DTLS, PSK,
# SRP, compression, legacy ciphers and digests, BLAKE2, finite-field Diffie-Hellman,
# DSA, binary curves, CMS, OCSP, CT, time stamps, CMP, file names in error
# records, and no position-independent code (the executables are static).
#
# The source: Debian 12's security updates carry OpenSSL 3.0.22, whose
# upstream tarball apt serves while the rest of the source package (.dsc,
# Debian's patches) is not on the mirror. Debian's patches are about shared
# libraries, the configuration file and man pages, none of which is built
# here, so the tarball alone, pinned by its SHA-256, is the source.
set -euo pipefail
DEP=openssl
. "$(dirname "$0")/dep-frame.bash"
frame_start "$@"

SRC_PACKAGE=openssl
SRC_VERSION=3.0.22-1~deb12u2
SRC_FILE=openssl_3.0.22.orig.tar.gz
SRC_SHA256=67ebca7e50d17383028045486653492195b83db95f8558709701bb47b5c1ef81
PATCH_DIR=$(cd "$(dirname "$0")/patches/openssl" && pwd)
PATCHES=("$PATCH_DIR"/*.patch)

case $ARCH in
    armhf) TARGET=linux-armv4 ;;
    arm64) TARGET=linux-aarch64 ;;
    amd64) TARGET=linux-x86_64 ;;
esac
CFLAGS="-Os -ffunction-sections -fdata-sections"
# 64-bit time_t (and with it 64-bit file offsets) on 32-bit ARM.
[[ $ARCH == armhf ]] && CFLAGS+=" -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
OPTIONS=(
    no-shared no-pic no-module no-dso no-engine no-legacy no-autoload-config no-tests
    # protocols and TLS features not used
    no-ssl3 no-tls1 no-tls1_1 no-dtls no-dgram no-srp no-psk no-comp no-srtp no-sctp
    no-nextprotoneg no-ssl-trace
    # subsystems not used
    no-ct no-ocsp no-cms no-ts no-cmp no-ui-console no-filenames no-uplink
    # ciphers, digests and key types not used
    no-idea no-mdc2 no-rc2 no-rc4 no-md4 no-whirlpool no-rmd160 no-bf no-cast
    no-des no-seed no-camellia no-aria no-sm2 no-sm3 no-sm4 no-gost
    no-siphash no-siv no-ocb no-scrypt no-blake2 no-dsa no-dh no-ec2m
    # randomness: no System V shared-memory marker, and so no wait on
    # /dev/random for one (see rand_unix.c)
    -DOPENSSL_RAND_SEED_DEVRANDOM_SHM_ID=-1
)
# ARMv7: without the 150 KB table for P-256's generator (see the patch), the
# largest single object; ECDSA verification there costs a little more.
[[ $ARCH == armhf ]] && OPTIONS+=(-DOPENSSL_NO_NISTZ256_TABLE)

patch_lines=()
for p in "${PATCHES[@]}"; do patch_lines+=("patch $(basename "$p") $(sha256sum <"$p" | cut -d' ' -f1)"); done
frame_key 3.0.22 "source $SRC_PACKAGE $SRC_VERSION $SRC_FILE $SRC_SHA256" "target $TARGET" \
    "cflags $CFLAGS" "${OPTIONS[@]}" "${patch_lines[@]}"
WANT=(lib/libssl.a lib/libcrypto.a include/openssl/ssl.h lib/pkgconfig/openssl.pc)
frame_reuse "${WANT[@]}"
frame_begin "${WANT[@]}"

NEEDED=(dpkg-dev patch make perl)
if [[ $ARCH == "$NATIVE_ARCH" ]]; then NEEDED+=(gcc); else NEEDED+=("crossbuild-essential-$ARCH"); fi
frame_packages "${NEEDED[@]}"
frame_source "$SRC_PACKAGE" "$SRC_VERSION" "$SRC_FILE" "$SRC_SHA256"
note "source: $SRC_FILE (from $SRC_PACKAGE $SRC_VERSION)"

cd "$SRCDIR"
for p in "${PATCHES[@]}"; do
    frame_run "patch $(basename "$p")" patch -p1 --no-backup-if-mismatch -i "$p"
done
# The build date OpenSSL records (OpenSSL_version(OPENSSL_BUILT_ON)) is the release's.
release_date=$(sed -n 's/^RELEASE_DATE="\(.*\)"$/\1/p' VERSION.dat)
SOURCE_DATE_EPOCH=$(date -u -d "$release_date" +%s) || die "no release date in VERSION.dat"
export SOURCE_DATE_EPOCH

# Built inside its own tree, so that the compiler sees relative source paths
# only. The prefix is a fixed name (OpenSSL keeps its directories as texts);
# the installation goes to a staging directory.
cross=()
[[ $ARCH == "$NATIVE_ARCH" ]] || cross=(--cross-compile-prefix="$HOST-")
note "configure $TARGET (log: $LOG)"
frame_run configure env CFLAGS="$CFLAGS" ./Configure "$TARGET" "${cross[@]}" \
    --prefix=/usr --openssldir=/usr/lib/ssl --libdir=lib "${OPTIONS[@]}"
note "make"
frame_run "make" make -j2 build_libs
STAGE=$WORK/stage
frame_run "make install_dev" make DESTDIR="$STAGE" install_dev
PREFIX=$STAGE/usr
# pkg-config files that work wherever the cache is.
sed -i -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' -e 's|^exec_prefix=.*|exec_prefix=${prefix}|' \
    -e 's|^libdir=.*|libdir=${exec_prefix}/lib|' -e 's|^includedir=.*|includedir=${prefix}/include|' \
    "$PREFIX"/lib/pkgconfig/*.pc

STAMP_LINES=("source: $SRC_PACKAGE $SRC_VERSION ($SRC_FILE)" "host: $HOST" "target: $TARGET" "cflags: $CFLAGS"
             "options: ${OPTIONS[*]}" "${patch_lines[@]}")
frame_finish "$PREFIX" "${WANT[@]}"
echo "  libssl.a: $(du -k "$ENTRY/lib/libssl.a" | cut -f1) KiB, libcrypto.a: $(du -k "$ENTRY/lib/libcrypto.a" | cut -f1) KiB"
