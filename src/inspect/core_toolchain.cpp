#include "inspect/core_toolchain.hpp"

void coreToolchain() {}
