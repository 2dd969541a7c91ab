// Report section: the core's generated configuration, credentials masked.
#pragma once

#include <string>
#include <vector>

// Prints, as the file is read, the first candidate that opens and reads: its
// path and size, then its content indented with credentials masked; or the
// "not found" line. Memory stays the same whatever the file's size.
void showCoreConfig(const std::vector<std::string>& candidates);

void coreConfig();
