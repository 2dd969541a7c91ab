// Pieces of one opened regular file, read by offset. Every read is checked
// against the file's size, so offsets and lengths taken from the file's own
// content can never read past its end.
#pragma once

#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "base/unique_fd.hpp"

struct FileBytes {
  UniqueFd fd;
  std::uint64_t size = 0;
  std::string path;
};

// Opens path for reading; fails for anything that is not a regular file.
Result<FileBytes> openFileBytes(const std::string& path);

// The length bytes at offset; fails unless the whole range lies inside the file.
Result<std::string> readBytes(const FileBytes& file, std::uint64_t offset, std::uint64_t length);
