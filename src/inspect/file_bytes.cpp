/*
 * Gives bounds-checked reads from a regular file. openFileBytes records the descriptor, the size
 * and the path. readBytes checks each request against that recorded size before it allocates, and
 * closeFileBytes ends the use of the descriptor.
 */
#include "inspect/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "report/files.hpp"

Result<FileBytes> openFileBytes(const std::string& path) {
  // O_NONBLOCK: a FIFO at the path must not hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure("open " + path + ": " + errnoText(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(fd);
    return failure("stat " + path + ": " + errnoText(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failure(path + ": not a regular file");
  }
  return FileBytes{fd, static_cast<std::uint64_t>(st.st_size), path};
}

void closeFileBytes(FileBytes& file) {
  if (file.fd >= 0) ::close(file.fd);
  // With -1 stored, a second call does nothing.
  file.fd = -1;
}

Result<std::string> readBytes(const FileBytes& file, std::uint64_t offset, std::uint64_t length) {
  // With 100 bytes, offset 90 and length 20, the test 20 > 10 fails the request without a sum that
  // could wrap; offset 100 with length 0 passes and yields an empty string.
  if (offset > file.size || length > file.size - offset)
    return failure(file.path + ": " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                   " lie beyond the end of the file");
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("read " + file.path + ": " + errnoText(errno));
    // The size was taken at open, so meeting the end here means the file has shrunk since.
    if (n == 0) return failure("read " + file.path + ": unexpected end of file");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}
