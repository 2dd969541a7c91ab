// The CPU watch mode: the core's processor share each second, then a verdict.
#pragma once

#include <string>
#include <vector>

// Runs the watch; args is the whole argument list (args[2], if present, is the duration).
void watchCPU(const std::vector<std::string>& args);
