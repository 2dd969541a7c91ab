/*
 * Reads whole files and lists directories through POSIX calls, turning errno into a failure text.
 * The two functions that keep the errno do the work; readFile and listDirectory call them and drop
 * the number through withoutErrno. A failure midway discards what was gathered, so no caller gets
 * a partial result.
 */
#include "report/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  // Only the first letter changes: "No such file" becomes "no such file". The cast matters because
  // tolower is undefined for negative values other than EOF.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace {

std::unexpected<FileFailure> fileFailure(const std::string& op, const std::string& path, int err) {
  return std::unexpected(FileFailure{op + " " + path + ": " + errnoText(err), err});
}

template <class T>
Result<T> withoutErrno(FileResult<T>&& r) {
  if (!r) return failure(std::move(r.error().text));
  return std::move(*r);
}

}  // namespace

FileResult<std::string> readFileWithErrno(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fileFailure("open", path, errno);
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, as close may change errno.
      int err = errno;
      ::close(fd);
      return fileFailure("read", path, err);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

Result<std::string> readFile(const std::string& path) { return withoutErrno(readFileWithErrno(path)); }

FileResult<std::vector<std::string>> listDirectoryWithErrno(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return fileFailure("open", path, errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return fileFailure("readdirent", path, err);
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  return withoutErrno(listDirectoryWithErrno(path));
}
