#include "base/close_on_exec.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned kCloseRangeCloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC, Linux 5.11

// Room for the records of one getdents64 call. Static rather than on the
// stack: a child keeps its own copy, and the stack may be small.
alignas(8) char listing[2048];

// The number a /proc/self/fd entry is named after; -1 for "." and "..".
int descriptorNumber(const char* name) {
  if (*name == '\0') return -1;
  long long value = 0;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return -1;
    value = value * 10 + (*name - '0');
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

void markOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace

bool closeRangeOnExec(int lowest) {
#ifdef SYS_close_range
  return ::syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0U, kCloseRangeCloexec) == 0;
#else
  (void)lowest;
  return false;
#endif
}

bool markListedOnExec(int lowest) {
  int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool complete = false;
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, listing, sizeof listing);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    // Records: inode (8 bytes), offset (8), record length (2), type (1), name.
    constexpr std::size_t kLengthAt = 16, kNameAt = 19;
    for (long at = 0; at + static_cast<long>(kNameAt) < n;) {
      std::uint16_t length;
      std::memcpy(&length, listing + at + kLengthAt, sizeof length);
      if (length == 0 || at + length > n) break;
      int fd = descriptorNumber(listing + at + kNameAt);
      if (fd >= lowest) markOnExec(fd);
      at += length;
    }
  }
  ::close(dir);
  return complete;
}

void markEachOnExec(int lowest) {
  rlimit limit{};
  rlim_t end = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) end = limit.rlim_cur;
  if (end > static_cast<rlim_t>(INT_MAX)) end = INT_MAX;
  for (int fd = lowest; static_cast<rlim_t>(fd) < end; ++fd) markOnExec(fd);
}

void closeOnExecFrom(int lowest) {
  if (closeRangeOnExec(lowest)) return;
  if (markListedOnExec(lowest)) return;
  markEachOnExec(lowest);
}
