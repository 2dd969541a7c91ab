# The part of every release toolchain file (armhf.cmake, arm64.cmake,
# x86_64-static.cmake) that is the same: one fully static executable linked
# against the Debian multiarch libraries of LUMO_TRIPLET, and our own OpenSSL,
# nghttp2 and libcurl (LUMO_OPENSSL_DIR, LUMO_NGHTTP2_DIR, LUMO_CURL_DIR: see
# CMakeLists.txt). The caller sets LUMO_TRIPLET (e.g. arm-linux-gnueabihf), LUMO_ARCH_FLAGS (what
# every compilation of the architecture needs, maybe nothing) and, for a
# foreign architecture, CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR and
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_C_COMPILER ${LUMO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LUMO_TRIPLET}-g++)

# Link Debian's patched multiarch glibc (libc6-dev:ARCH) instead of a cross
# package's older copy; the multiarch headers (GoogleTest's) come
# after the compiler's own so libstdc++'s #include_next still works.
set(_multiarch /usr/lib/${LUMO_TRIPLET})
set(CMAKE_C_FLAGS_INIT "${LUMO_ARCH_FLAGS} -idirafter /usr/include/${LUMO_TRIPLET} -idirafter /usr/include")
set(CMAKE_CXX_FLAGS_INIT "${LUMO_ARCH_FLAGS} -idirafter /usr/include/${LUMO_TRIPLET} -idirafter /usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -B${_multiarch}/ -L${_multiarch}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# GoogleTest of the multiarch package (libgtest-dev:ARCH), where unit tests are built.
set(GTest_DIR ${_multiarch}/cmake/GTest)
# The shipped executable: stripped and built reproducibly (see CMakeLists.txt).
set(LUMO_RELEASE ON CACHE BOOL "static release executable")
