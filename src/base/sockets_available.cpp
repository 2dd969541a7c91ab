/*
 * Opens the sockets and holds them together before closing them, since only sockets open at once
 * show whether the limit leaves room for them.
 */
#include "base/sockets_available.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

Result<void> socketsAvailable(int count) {
  std::array<int, 16> taken;
  if (count > static_cast<int>(taken.size())) count = static_cast<int>(taken.size());
  int held = 0, err = 0;
  for (; held < count; ++held) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      // Kept now, because close may change errno.
      err = errno;
      break;
    }
    taken[static_cast<std::size_t>(held)] = fd;
  }
  for (int i = 0; i < held; ++i) ::close(taken[static_cast<std::size_t>(i)]);
  if (err != 0) return systemFailure("socket", err);
  return {};
}
