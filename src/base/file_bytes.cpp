/*
 * Reads exact ranges of a file through one descriptor: openFileBytes records the size once, and
 * readBytes measures each range against it.
 */
#include "base/file_bytes.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"

Result<FileBytes> openFileBytes(const std::string& path) {
  Result<OpenedFile> file = openRegularFile(path);
  if (!file) return failure(file.error());
  return FileBytes{std::move(file->fd), file->size, path};
}

Result<std::string> readBytes(const FileBytes& file, std::uint64_t offset, std::uint64_t length) {
  // Subtracting after the first test keeps the sum from wrapping: with size 100 and offset 90, a
  // length of 20 exceeds the 10 left.
  if (offset > file.size || length > file.size - offset)
    return failure(file.path + ": " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                   " lie beyond the end of the file");
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(file.fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure("read " + file.path, errno);
    // The file shrank since it was opened; going on would loop without end.
    if (n == 0) return failure("read " + file.path + ": unexpected end of file");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}
