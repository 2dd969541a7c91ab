/*
 * Lowers the descriptor limit in a child process, so the test's own process keeps its limit, and
 * asks for two, three and again two sockets.
 */
#include "base/sockets_available.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "testing/child_run.hpp"

TEST(SocketsAvailable, SaysWhetherTheDescriptorLimitLeavesRoomAndHoldsNothing) {
  ChildRun run = runInChild([] {
    // The limit two above the lowest free number: room for two more.
    const int lowest = ::fcntl(STDOUT_FILENO, F_DUPFD, 0);
    if (lowest < 0) return 2;
    ::close(lowest);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is one above the highest number allowed: with lowest 5 it is 7, leaving 5 and 6.
    limit.rlim_cur = static_cast<rlim_t>(lowest) + 2;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    // The second request for two fails if the earlier calls left a socket open.
    const Result<void> two = socketsAvailable(2), three = socketsAvailable(3), twoAgain = socketsAvailable(2);
    if (!two || !twoAgain) return 3;
    if (three || three.error().err != EMFILE || three.error().text != "socket: too many open files") return 4;
    return 0;
  });
  EXPECT_EQ(run.status, 0) << childEnd(run.status);
}
