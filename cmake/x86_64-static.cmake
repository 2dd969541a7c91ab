# Build for x86-64 like the ARM ones: one fully static executable (the test
# build in build/native is linked dynamically against the system's libcurl).
set(LUMO_TRIPLET x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/static.cmake)
