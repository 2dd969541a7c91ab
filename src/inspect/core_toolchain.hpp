// Report section: the Go toolchain that built the core and the cipher it implies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines naming the cipher suite that a core built by this Go version prefers here.
std::string expectedCipherLines(std::string_view goVersion);

// The section's text for the first candidate whose Go version can be read, or
// the "not found" line when none can.
std::string toolchainReport(const std::vector<std::string>& candidates);

void coreToolchain();
