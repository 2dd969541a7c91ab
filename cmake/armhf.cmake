# Cross build for 32-bit ARM (ARMv7, hard float): one fully static executable.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(LUMO_TRIPLET arm-linux-gnueabihf)
# 64-bit time_t, so that dates from 2038-01-19 03:14:08 UTC on are right
# (OpenSSL and libcurl are built the same way). Debian's armhf libstdc++.a
# keeps a 32-bit time_t: std::chrono::system_clock is wrong there from then on
# and is not used for the time of day.
set(LUMO_ARCH_FLAGS "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/static.cmake)
