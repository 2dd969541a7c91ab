#!/usr/bin/env bash
# Build a static OpenSSL 3.5 for one Debian architecture (armhf, arm64 or
# amd64) from Debian 13's source package, Debian's patches applied,
# configured for what the tool needs and nothing else, and cache it
# (tools/deps/dep-frame.bash).
#
#   tools/deps/build-openssl.sh LINK ARCH     e.g. tools/deps/build-openssl.sh build/openssl-armhf armhf
#
# Result: LINK -> the cache entry, holding lib/libssl.a, lib/libcrypto.a,
# include/openssl/*.h, lib/pkgconfig/*.pc (relocatable), share/licenses/
# (LICENSE.txt, Debian's copyright file) and share/debian-patches (the
# series that dpkg-source applied). Every build of the tool links it: the
# static release files and the test, sanitizer and fuzzing builds.
#
# Why build it ourselves, not link Debian 12's libssl.a/libcrypto.a:
#   * a kept library: OpenSSL 3.5 is a long-term line, and Debian 13 keeps
#     its fixes as patches in the source package, which apt serves complete;
#   * 64-bit time on ARMv7: Debian's armhf libraries use a 32-bit time_t and
#     take every date from 2038-01-19 03:14:08 UTC on as invalid;
#   * randomness that waits a bounded time: right after boot OpenSSL waits
#     for the kernel's pool without a limit (getrandom, getentropy, or
#     /dev/random where the kernel lacks getrandom) and keeps /dev/urandom
#     open (see the patch);
#   * no hang or crash when an allocation fails: a one-time set-up that
#     fails would wait for itself forever, a record layer that can't be
#     remade was left missing (see the patches);
#   * cheap roots: each certificate's key is decoded by its own method, not
#     through a decoder context set up per certificate (see the patch);
#   * size: a TLS client alone (below); on ARMv7 without the precomputed
#     table of P-256's generator (a patch).
#
# The configuration: a TLS 1.2 and 1.3 client with X.509 verification, PEM
# and DER, AES-GCM, ChaCha20-Poly1305, AES-CBC and 3DES-CBC, X25519, the
# NIST curves and the hybrid X25519MLKEM768, RSA, RSA-PSS, ECDSA and EdDSA
# signatures, ALPN, OCSP stapling (asked for, not checked; OCSP needs the
# HTTP code, which the link leaves out), and of the
# default provider's other algorithms only those a TLS client or X.509
# verification fetch (a patch). What the client offers, and in which order
# (a patch: the ClientHello's extension order), is set by the tool itself,
# as the core's Go client has it. No engines,
# modules, configuration file, SSL 3, TLS 1.0 and 1.1, DTLS, QUIC, kTLS,
# PSK, SRP, compression, legacy ciphers and digests, BLAKE2, Argon2,
# finite-field Diffie-Hellman, DSA, binary curves, post-quantum signatures,
# CMS, CT, time stamps, CMP, file names in error
# records, and no position-independent code (the executables are static).
#
# The pin: Debian's source package openssl VERSION from the suite below,
# its .dsc pinned by SHA-256 (apt checks the .dsc against Debian's signed
# index, dpkg-source every other file against the .dsc). When the archive no
# longer serves that version, the newest 3.5.x that the suite serves is
# built instead (checked the same way, without the .dsc pin), with one line
# saying so; the cache entry is named after the version actually built.
# OPENSSL_SRC_VERSION and OPENSSL_SRC_DSC_SHA256 replace the pin (the tests
# use them to show that path).
set -euo pipefail
DEP=openssl
. "$(dirname "$0")/dep-frame.bash"
frame_start "$@"

SRC_PACKAGE=openssl
SRC_SUITE=trixie
SRC_SERIES=3.5
SRC_VERSION=${OPENSSL_SRC_VERSION:-3.5.7-1~deb13u2}
SRC_DSC_SHA256=${OPENSSL_SRC_DSC_SHA256:-25904642004d30c5c3da4642a72a7d09f8d9eb6e5ce62dab53c0371114faf8f2}
LICENSE=Apache-2.0
PATCH_DIR=$(cd "$(dirname "$0")/patches/openssl" && pwd)
PATCHES=("$PATCH_DIR"/*.patch)

case $ARCH in
    armhf) TARGET=linux-armv4 ;;
    arm64) TARGET=linux-aarch64 ;;
    amd64) TARGET=linux-x86_64 ;;
esac
# No unwind tables: nothing is ever unwound through C frames (on x86-64 and
# arm64 the tables are a tenth of the executable).
CFLAGS="-Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables"
# 64-bit time_t (and with it 64-bit file offsets) on 32-bit ARM.
[[ $ARCH == armhf ]] && CFLAGS+=" -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
OPTIONS=(
    no-shared no-pic no-module no-dso no-engine no-legacy no-autoload-config no-tests
    no-apps no-docs no-atexit
    # protocols and TLS features not used; kTLS: Debian's Configure patch
    # turns it on for every Linux target
    no-ssl3 no-tls1 no-tls1_1 no-dtls no-dgram no-quic no-srp no-psk no-comp no-srtp no-sctp
    no-nextprotoneg no-ssl-trace no-ktls no-tls-deprecated-ec no-integrity-only-ciphers
    # subsystems not used
    no-ct no-cms no-ts no-cmp no-ui-console no-filenames no-uplink
    no-thread-pool no-default-thread-pool no-async no-secure-memory no-rfc3779
    # ciphers, digests and key types not used
    no-idea no-mdc2 no-rc2 no-rc4 no-md4 no-whirlpool no-rmd160 no-bf no-cast
    no-seed no-camellia no-aria no-sm2 no-sm2-precomp no-sm3 no-sm4 no-gost
    no-siphash no-siv no-ocb no-scrypt no-argon2 no-blake2 no-cmac no-dsa no-dh no-ec2m
    no-ml-dsa no-slh-dsa no-multiblock
    # the TLS 3DES suites (Go offers them before 1.23; of the other weak
    # suites, none is built)
    enable-weak-ssl-ciphers
    # randomness: no System V shared-memory marker, and so no wait on
    # /dev/random for one (see rand_unix.c and the patch)
    -DOPENSSL_RAND_SEED_DEVRANDOM_SHM_ID=-1
    # only the algorithms a TLS client fetches from the default provider (see the patch)
    -DLUMO_TLS_CLIENT_ALGORITHMS
)
# ARMv7: without the 150 KB table for P-256's generator (see the patch), the
# largest single object; ECDSA verification there costs a little more. And
# without the code of X448 and Ed448 (31 KB; see the patch): the client
# never offers them, and the core cannot use an Ed448 certificate.
[[ $ARCH == armhf ]] && OPTIONS+=(-DLUMO_NO_NISTZ256_TABLE -DLUMO_NO_CURVE448)
# x86-64: without the 680 KB of AVX-512 AES-GCM code (see the patch); the
# AES-NI code that stays does a DoH exchange's few kilobytes as well.
[[ $ARCH == amd64 ]] && OPTIONS+=(-DLUMO_NO_AVX512_AES_GCM)

patch_lines=()
for p in "${PATCHES[@]}"; do patch_lines+=("patch: $(basename "$p") $(sha256sum <"$p" | cut -d' ' -f1)"); done

# entry_for VERSION DSC_SHA256: the cache entry (KEY, ENTRY, STAMP) of a
# build of that source package version.
entry_for() {
    frame_key "${1%-*}" "source $SRC_PACKAGE $1 $2" "target $TARGET" "cflags $CFLAGS" \
        "${OPTIONS[@]}" "${patch_lines[@]}"
}
WANT=(lib/libssl.a lib/libcrypto.a include/openssl/ssl.h lib/pkgconfig/openssl.pc share/licenses/LICENSE.txt)
entry_for "$SRC_VERSION" "$SRC_DSC_SHA256"
frame_reuse "${WANT[@]}" && exit 0

# The version first, so that the entry, its lock, work directory and log are
# the ones of what is built: the pin, else the newest 3.5.x that the suite
# really serves (an index may list a version whose files are gone). A
# version whose entry is complete already is not fetched again.
frame_log
frame_packages dpkg-dev patch make perl
frame_apt "$SRC_SUITE"
version=
candidates=()
frame_versions "$SRC_PACKAGE" | grep -qxF -- "$SRC_VERSION" && candidates+=("$SRC_VERSION")
while read -r v; do
    [[ $v == "$SRC_SERIES".* && $v != "$SRC_VERSION" ]] && candidates+=("$v")
done < <(frame_versions "$SRC_PACKAGE")
for v in "${candidates[@]}"; do
    sha=$(frame_dsc_sha "$SRC_PACKAGE" "$v")
    [[ $v != "$SRC_VERSION" || $sha == "$SRC_DSC_SHA256" ]] ||
        die "the index gives $SRC_PACKAGE $v a .dsc of SHA-256 $sha, pinned $SRC_DSC_SHA256"
    moved="$SRC_PACKAGE $SRC_VERSION is not served by $SRC_SUITE: $v instead, the newest $SRC_SERIES.x it serves"
    if [[ $v != "$SRC_VERSION" ]]; then
        # named after what is built; another clone may have built it already
        entry_for "$v" "$sha"
        if frame_reuse "${WANT[@]}"; then
            echo "build-openssl: $moved (built before)"
            rm -f "$LOG"
            exit 0
        fi
    fi
    frame_fetch "$SRC_PACKAGE" "$v" && { version=$v; break; }
done
[[ -n $version ]] || die "$SRC_SUITE serves neither $SRC_PACKAGE $SRC_VERSION nor another $SRC_SERIES.x"
[[ $version == "$SRC_VERSION" ]] || echo "build-openssl: $moved"
entry_for "$version" "$sha"
frame_begin "${WANT[@]}" || exit 0
frame_unpack "$sha"
note "source: $SRC_PACKAGE $version from $SRC_SUITE ($(wc -l <"$SRCDIR/debian/patches/series") Debian patches applied)"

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
frame_run "make" make -j"$(nproc)" build_libs
STAGE=$WORK/stage
frame_run "make install_dev" make DESTDIR="$STAGE" install_dev
PREFIX=$STAGE/usr
frame_relocatable "$PREFIX"/lib/pkgconfig/*.pc
frame_notices "$PREFIX" LICENSE.txt

STAMP_LINES=("package: $SRC_PACKAGE" "version: $version" "upstream: ${version%-*}" "suite: $SRC_SUITE"
             "license: $LICENSE" "${SOURCE_LINES[@]}" "${patch_lines[@]}"
             "host: $HOST" "target: $TARGET" "cflags: $CFLAGS" "options: ${OPTIONS[*]}")
frame_finish "$PREFIX" "${WANT[@]}"
echo "  libssl.a: $(du -k "$ENTRY/lib/libssl.a" | cut -f1) KiB, libcrypto.a: $(du -k "$ENTRY/lib/libcrypto.a" | cut -f1) KiB"
