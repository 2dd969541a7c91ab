// Report section: the Go toolchain that built the core and the cipher it implies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines naming the cipher suite that a core built by this Go version prefers here.
std::string expectedCipherLines(std::string_view goVersion);

// The section's text for the first candidate whose Go version can be read
// (its control characters and bytes that are not UTF-8 escaped as %q would
// escape them), or the "not found" line when none can.
std::string toolchainReport(const std::vector<std::string>& candidates);

void coreToolchain();
