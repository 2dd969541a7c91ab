// Report section: the core's generated configuration, credentials masked.
#pragma once

#include <string>
#include <vector>

// The section's text: the first readable candidate's path and real size, then
// its content indented with credentials masked; or the "not found" line.
std::string coreConfigReport(const std::vector<std::string>& candidates);

void coreConfig();
