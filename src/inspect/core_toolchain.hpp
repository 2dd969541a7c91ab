// Report section: the Go toolchain that built the core and the cipher it implies.
#pragma once
void coreToolchain();
