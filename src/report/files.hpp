// Thin wrappers over file-system calls; failures come back as texts of the
// form "<op> <path>: <reason>".
#pragma once

#include <string>
#include <vector>

#include "report/result.hpp"

// The reason text for an errno value, e.g. "no such file or directory".
std::string errnoText(int err);

// A failed file-system call: its text and the errno behind it.
struct FileFailure {
  std::string text;
  int err;
};
template <class T>
using FileResult = std::expected<T, FileFailure>;

// The whole content of a file.
FileResult<std::string> readFileWithErrno(const std::string& path);
Result<std::string> readFile(const std::string& path);

// Names in a directory (without "." and ".."), sorted byte by byte.
FileResult<std::vector<std::string>> listDirectoryWithErrno(const std::string& path);
Result<std::vector<std::string>> listDirectory(const std::string& path);
