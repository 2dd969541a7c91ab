// Thin wrappers over file-system calls; failures come back as texts of the
// form "<op> <path>: <reason>".
#pragma once

#include <string>
#include <vector>

#include "report/result.hpp"

// The reason text for an errno value, e.g. "no such file or directory".
std::string errnoText(int err);

// The whole content of a file.
Result<std::string> readFile(const std::string& path);

// Names in a directory (without "." and ".."), sorted byte by byte.
Result<std::vector<std::string>> listDirectory(const std::string& path);
