/*
 * Polls one descriptor against an absolute deadline, recomputing the time left after each signal
 * or timeout.
 */
#include "probes/socket_wait.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

OwnedSocket::~OwnedSocket() {
  if (fd >= 0) ::close(fd);
}

int waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up: 0.4 ms left becomes 1, where truncation to 0 would report ETIMEDOUT early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return 0;
    // EINTR and a poll timeout (0) both loop; the check on left ends the wait.
    if (r < 0 && errno != EINTR) return errno;
  }
}
