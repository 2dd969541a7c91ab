#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// A call on a file that failed: its failure; std::bad_alloc when it failed for
// lack of memory (ENOMEM), which says nothing of the file, as an allocation
// of ours would.
std::unexpected<Failure> callFailure(const std::string& what, int err) {
  if (err == ENOMEM) throw std::bad_alloc();
  return systemFailure(what, err);
}

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

std::unexpected<Failure> tooLarge(const std::string& path, std::uint64_t maxSize) {
  return failure("read " + path + ": larger than " + std::to_string(maxSize) + " bytes", EFBIG);
}

// Why st breaks rules, or nothing.
Result<void> checkKind(const std::string& path, const struct stat& st, const FileRules& rules) {
  if (S_ISLNK(st.st_mode)) return failure("open " + path + ": a symbolic link", ELOOP);
  if (!S_ISREG(st.st_mode)) return failure("open " + path + ": not a regular file");
  if (rules.singleLink && st.st_nlink != 1) return failure("open " + path + ": more than one hard link");
  if (static_cast<std::uint64_t>(st.st_size) > rules.maxSize) return tooLarge(path, rules.maxSize);
  return {};
}

}  // namespace

Result<OpenedFile> openRegularFile(const std::string& path, const FileRules& rules) {
  struct stat before;
  int rc = rules.followLink ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
  if (rc != 0) return callFailure("open " + path, errno);
  if (Result<void> ok = checkKind(path, before, rules); !ok) return failure(ok.error());
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (rules.followLink ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) return callFailure("open " + path, errno);
  struct stat now;
  if (::fstat(fd.get(), &now) != 0) return callFailure("stat " + path, errno);
  if (Result<void> ok = checkKind(path, now, rules); !ok) return failure(ok.error());
  if (now.st_dev != before.st_dev || now.st_ino != before.st_ino)
    return failure("open " + path + ": replaced while being opened");
  const auto size = static_cast<std::uint64_t>(now.st_size);
  FileIdentity identity{static_cast<std::uint64_t>(now.st_dev), static_cast<std::uint64_t>(now.st_ino), size,
                        nanoseconds(now.st_mtim), nanoseconds(now.st_ctim)};
  return OpenedFile{std::move(fd), size, identity};
}

Result<std::string> readOpenedFile(const OpenedFile& file, const std::string& path, std::uint64_t maxSize) {
  // Read straight into the string, not through a buffer on the stack, which
  // may be small. Room for the size at opening and one byte more, to see
  // the end; files under /proc report size 0, and a file may grow while it
  // is read: the room doubles whenever it is full.
  constexpr std::uint64_t kFirstRoomMin = 4096, kFirstRoomMax = 32 << 20;
  const std::uint64_t firstRoom = std::clamp<std::uint64_t>(std::min(file.size, maxSize) + 1, kFirstRoomMin, kFirstRoomMax);
  std::string content(static_cast<std::size_t>(firstRoom), '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    ssize_t n = ::read(file.fd.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return callFailure("read " + path, errno);
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > maxSize - used) return tooLarge(path, maxSize);
    used += static_cast<std::size_t>(n);
  }
  content.resize(used);
  return content;
}

Result<std::string> readFile(const std::string& path, const FileRules& rules) {
  Result<OpenedFile> file = openRegularFile(path, rules);
  if (!file) return failure(file.error());
  return readOpenedFile(*file, path, rules.maxSize);
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return callFailure("open " + path, errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return callFailure("readdirent " + path, err);
  std::sort(names.begin(), names.end());
  return names;
}
