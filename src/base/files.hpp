// Whole-file reads and directory listings. Failures read "<op> <path>: <reason>"
// and carry the errno.
#pragma once

#include <string>
#include <vector>

#include "base/failure.hpp"

// The whole content of a file.
Result<std::string> readFile(const std::string& path);

// Names in a directory (without "." and ".."), sorted byte by byte.
Result<std::vector<std::string>> listDirectory(const std::string& path);
