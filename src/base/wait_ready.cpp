/*
 * Polls one descriptor, working out the time left afresh each round, so that signals don't
 * lengthen the wait.
 */
#include "base/wait_ready.hpp"

#include <poll.h>

#include <cerrno>

Result<void> waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up: 0.4 ms left waits 1 ms instead of counting as passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return failure("i/o timeout", ETIMEDOUT);
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return {};
    if (r < 0 && errno != EINTR) return failure(errnoText(errno), errno);
  }
}
