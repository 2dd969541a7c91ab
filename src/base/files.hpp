// Reading device files: only regular files, known to be regular before they
// are opened (opening a FIFO can hang, opening a device node can have effects
// of its own). Failures read "<op> <path>: <reason>" and carry the errno; a
// call that fails for lack of memory (ENOMEM) throws std::bad_alloc instead,
// as the allocation of the content would: it says nothing of the file.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "base/unique_fd.hpp"

// What else a file must be for a read to go ahead.
struct FileRules {
  bool followLink = true;   // false: a symbolic link at the last component is refused
  bool singleLink = false;  // true: a file with more than one hard link is refused
  std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max();  // larger: refused
};

// Which file, in which state: equal identities are the same unchanged file,
// whatever name it was reached by.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// An opened regular file and its identity (the size at opening included).
struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
  FileIdentity identity;
};

// Opens path for reading when it is a regular file within rules: its status is
// taken first (without following a last symbolic link unless rules allow),
// then it is opened without blocking and checked again through the descriptor.
Result<OpenedFile> openRegularFile(const std::string& path, const FileRules& rules = {});

// The whole content of a regular file within rules.
Result<std::string> readFile(const std::string& path, const FileRules& rules = {});

// The whole content of an opened file (path names it in failures), at most maxSize bytes.
Result<std::string> readOpenedFile(const OpenedFile& file, const std::string& path,
                                   std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max());

// Names in a directory (without "." and ".."), sorted byte by byte.
Result<std::vector<std::string>> listDirectory(const std::string& path);
