#!/usr/bin/env bash
# Build a static nghttp2 (the HTTP/2 library libcurl uses) for one Debian
# architecture (armhf, arm64 or amd64) from Debian 12's source package,
# Debian's patches applied, and cache it (tools/deps/dep-frame.bash).
#
#   tools/deps/build-nghttp2.sh LINK ARCH     e.g. tools/deps/build-nghttp2.sh build/nghttp2-armhf armhf
#
# Result: LINK -> the cache entry, holding lib/libnghttp2.a,
# include/nghttp2/*.h, lib/pkgconfig/libnghttp2.pc (relocatable),
# share/licenses/ (COPYING, Debian's copyright file) and share/debian-patches.
#
# Why build it ourselves, not link Debian's libnghttp2.a: that one is built
# for speed and in one piece per source file, so the program carries all of
# it, the server's half included; built for size, with each function in a
# section of its own, only what libcurl's client calls stays (on ARMv7 about
# 40 % less). The library's own assertions stay on, as its authors keep them.
set -euo pipefail
DEP=nghttp2
. "$(dirname "$0")/dep-frame.bash"
frame_start "$@"

SRC_PACKAGE=nghttp2
SRC_SUITE=bookworm
SRC_VERSION=1.52.0-1+deb12u3
SRC_DSC_SHA256=d4fcb364e461616ef63cb0653a71f08a9ae23703d497745e90160ed7d1eda393
LICENSE=MIT

# SRCDIR and BUILDDIR in the flags stand for the unpacked source tree and
# the build tree (file names in assertion messages are relative).
BUILD_CFLAGS="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables"
BUILD_CFLAGS+=" -ffile-prefix-map=SRCDIR=. -ffile-prefix-map=BUILDDIR=build"
[[ $ARCH == armhf ]] && BUILD_CFLAGS+=" -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
CMAKE_ARGS=(
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib
    -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF
    -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF -DENABLE_FAILMALLOC=OFF
)

frame_key "${SRC_VERSION%-*}" "source $SRC_PACKAGE $SRC_VERSION $SRC_DSC_SHA256" "cflags $BUILD_CFLAGS" "${CMAKE_ARGS[@]}"
WANT=(lib/libnghttp2.a include/nghttp2/nghttp2.h lib/pkgconfig/libnghttp2.pc share/licenses/COPYING)
frame_reuse "${WANT[@]}" && exit 0
frame_begin "${WANT[@]}" || exit 0

frame_packages dpkg-dev cmake make
frame_apt "$SRC_SUITE"
frame_source "$SRC_PACKAGE" "$SRC_VERSION" "$SRC_DSC_SHA256"
note "source: $SRC_PACKAGE $SRC_VERSION from $SRC_SUITE"

cross=()
[[ $ARCH == "$NATIVE_ARCH" ]] || cross=(-DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=${HOST%%-*}")
note "cmake and make (log: $LOG)"
cflags=${BUILD_CFLAGS//SRCDIR/$SRCDIR}
frame_run cmake cmake -S "$SRCDIR" -B "$WORK/build" "${cross[@]}" -DCMAKE_C_COMPILER="$HOST-gcc" \
    -DCMAKE_CXX_COMPILER="$HOST-g++" -DCMAKE_AR="$(command -v "$HOST-ar")" \
    -DCMAKE_RANLIB="$(command -v "$HOST-ranlib")" -DCMAKE_C_FLAGS="${cflags//BUILDDIR/$WORK/build}" "${CMAKE_ARGS[@]}"
frame_run make cmake --build "$WORK/build" -j"$(nproc)" --target nghttp2_static
STAGE=$WORK/stage
frame_run install env DESTDIR="$STAGE" cmake --install "$WORK/build"
PREFIX=$STAGE/usr
frame_relocatable "$PREFIX/lib/pkgconfig/libnghttp2.pc"
frame_notices "$PREFIX" COPYING

STAMP_LINES=("package: $SRC_PACKAGE" "version: $SRC_VERSION" "upstream: ${SRC_VERSION%-*}" "suite: $SRC_SUITE"
             "license: $LICENSE" "${SOURCE_LINES[@]}" "host: $HOST" "cflags: $BUILD_CFLAGS")
frame_finish "$PREFIX" "${WANT[@]}"
echo "  libnghttp2.a: $(du -k "$ENTRY/lib/libnghttp2.a" | cut -f1) KiB"
