# Cross build for 32-bit ARM (ARMv7, hard float): one fully static executable.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)

# Link Debian's patched multiarch glibc (libc6-dev:armhf) instead of the cross
# package's older copy; the multiarch headers (OpenSSL's configuration) come
# after the compiler's own so libstdc++'s #include_next still works.
set(_multiarch /usr/lib/arm-linux-gnueabihf)
set(CMAKE_C_FLAGS_INIT "-idirafter /usr/include/arm-linux-gnueabihf -idirafter /usr/include")
set(CMAKE_CXX_FLAGS_INIT "-idirafter /usr/include/arm-linux-gnueabihf -idirafter /usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -B${_multiarch}/ -L${_multiarch}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_INCLUDE_DIR /usr/include)
set(OPENSSL_SSL_LIBRARY ${_multiarch}/libssl.a)
set(OPENSSL_CRYPTO_LIBRARY ${_multiarch}/libcrypto.a)
set(LUMO_NGHTTP2_LIBRARY ${_multiarch}/libnghttp2.a)
# GoogleTest of the armhf multiarch package (libgtest-dev:armhf).
set(GTest_DIR ${_multiarch}/cmake/GTest)
