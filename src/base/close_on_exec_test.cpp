#include "base/close_on_exec.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/older_kernel.hpp"

namespace {

// Exit statuses of the child in closesEverythingFrom3.
constexpr int kAllMarked = 0, kNoFilter = 2, kUnavailable = 3, kLowMarked = 4, kSomeLeft = 5;

// In a child on kernel: descriptors 3 up to 251 left open as a starter or a
// library would leave them (plain files and a pipe, not close-on-exec), then
// mark applied; how it went as the exit status.
int closesEverythingFrom3(CloseRangeKernel kernel, bool (*mark)()) {
  pid_t child = ::fork();
  if (child == 0) {
    if (!actLikeKernel(kernel)) ::_exit(kNoFilter);
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(100);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 10);
    ::dup2(ends[1], 251);
    int lowFlags[3];
    for (int fd = 0; fd < 3; ++fd) lowFlags[fd] = ::fcntl(fd, F_GETFD);
    if (!mark()) ::_exit(kUnavailable);
    for (int fd = 0; fd < 3; ++fd)
      if (::fcntl(fd, F_GETFD) != lowFlags[fd]) ::_exit(kLowMarked);
    for (int fd = 3; fd < 1024; ++fd) {
      int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::_exit(kSomeLeft);
    }
    ::_exit(kAllMarked);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(CloseOnExec, EveryWayMarksAllButStandardDescriptors) {
  struct Case {
    const char* name;
    bool (*mark)();
    bool mayBeUnavailable;  // this kernel may lack it
  } cases[] = {
      {"close_range", [] { return closeRangeOnExec(3); }, true},
      {"the list in /proc/self/fd", [] { return markListedOnExec(3); }, false},
      {"each number", [] { markEachOnExec(3); return true; }, false},
  };
  for (const Case& c : cases) {
    int got = closesEverythingFrom3(CloseRangeKernel::current, c.mark);
    if (got == kUnavailable && c.mayBeUnavailable) continue;
    EXPECT_EQ(got, kAllMarked) << c.name;
  }
}

TEST(CloseOnExec, OnEveryKernel) {
  for (CloseRangeKernel kernel :
       {CloseRangeKernel::current, CloseRangeKernel::before5_9, CloseRangeKernel::from5_9to5_10}) {
    int closeRange = closesEverythingFrom3(kernel, [] { return closeRangeOnExec(3); });
    if (closeRange == kNoFilter) GTEST_SKIP() << "no seccomp filter here (qemu-user)";
    if (kernel != CloseRangeKernel::current) {
      EXPECT_EQ(closeRange, kUnavailable) << kernelName(kernel);
    }
    EXPECT_EQ(closesEverythingFrom3(kernel, [] { closeOnExecFrom(3); return true; }), kAllMarked) << kernelName(kernel);
  }
}
