/*
 * Runs real commands and compares the finished report text, and checks the path search on its own.
 * Cases that need closed descriptors, an imitated kernel or a memory limit run in a forked child,
 * since such changes would stay with the test program. That child sends its report back through a
 * pipe or returns a number that tells which check failed.
 */
#include "report/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "testing/child_run.hpp"
#include "testing/memory_limit.hpp"
#include "testing/older_kernel.hpp"
#include "testing/temp_dir.hpp"

namespace {

std::string report(std::string_view name, const std::vector<std::string>& args) {
  return commandReport(name, args, runCommand(name, args));
}

// The report of a command run in a forked child once prepare(pipe's write
// end) has set the child up; the child's exit status in status (prepare
// failing: exit status 2).
template <class Prepare>
std::string reportInChild(std::string_view name, const std::vector<std::string>& args, Prepare prepare,
                          int& status) {
  int ends[2];
  if (::pipe(ends) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    // Runs before the command is started, so what prepare changes is what runCommand finds and
    // what the command could inherit.
    if (!prepare(ends[1])) ::_exit(2);
    std::string text = report(name, args);
    ssize_t ignored = ::write(ends[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string got;
  char buf[4096];
  // Ends only when no write end is open any more, which is why the parent closes its own copy
  // first.
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(ends[0]);
  ::waitpid(child, &status, 0);
  return got;
}

}  // namespace

TEST(Run, ShowsOutputOrFailure) {
  // Success without output still prints one indented empty line, and the space after the name is
  // there even without arguments.
  EXPECT_EQ(report("true", {}), "  $ true \n    \n");
  EXPECT_EQ(report("false", {}), "  $ false \n    HATA exit status 1\n");
  // Output takes precedence: the exit status 1 is not shown because something was written.
  EXPECT_EQ(report("sh", {"-c", "echo oops >&2; exit 1"}), "  $ sh -c echo oops >&2; exit 1\n    oops\n");
  EXPECT_EQ(report("sh", {"-c", "kill -9 $$"}), "  $ sh -c kill -9 $$\n    HATA signal: killed\n");
  EXPECT_EQ(report("no-such-program-lumo", {"-x"}),
            "  $ no-such-program-lumo -x\n"
            "    HATA exec: \"no-such-program-lumo\": executable file not found in $PATH\n");
}

TEST(Run, KeepsOrderOfBothStreamsAndStdinIsNull) {
  // Both streams share one pipe, which keeps the order of writing. cat reads the null device and
  // ends at once; with an inherited terminal it would wait for input.
  EXPECT_EQ(report("sh", {"-c", "echo a; echo b >&2; echo c; cat"}), "  $ sh -c echo a; echo b >&2; echo c; cat\n    a\n    b\n    c\n");
}

TEST(LookPath, SearchesEachDirectory) {
  // The first entry has no sh and the empty one is skipped, so the third decides.
  EXPECT_EQ(lookPath("sh", "/nonexistent::/bin").value(), "/bin/sh");
  EXPECT_FALSE(lookPath("sh", "/nonexistent"));
  // A name with a slash never uses the path list, so an empty list does no harm.
  EXPECT_EQ(lookPath("/bin/sh", "").value(), "/bin/sh");
  EXPECT_FALSE(lookPath("/etc/passwd", "/bin"));  // not executable
  // Directories carry execute bits too; the test for a regular file is what rejects this one.
  EXPECT_FALSE(lookPath("bin", "/"));             // a directory
}

TEST(LookPath, SkipsEmptyAndRelativeEntries) {
  TempDir dir;
  // A program of that name in the working directory and in a relative one.
  dir.write("netstat", "#!/bin/sh\necho planted\n");
  dir.write("rel/netstat", "#!/bin/sh\necho planted\n");
  std::filesystem::permissions(dir / "netstat", std::filesystem::perms(0755));
  std::filesystem::permissions(dir / "rel/netstat", std::filesystem::perms(0755));
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  struct Case {
    const char* pathList;
    const char* want;  // nullptr: not found
  } cases[] = {
      {"", nullptr}, {":", nullptr}, {".", nullptr}, {"rel", nullptr}, {"./rel:rel/", nullptr},
      {"::/bin", "/bin/sh"}, {"rel:/bin", "/bin/sh"}, {".:/nonexistent:/bin", "/bin/sh"},
  };
  for (const Case& c : cases) {
    // Where nothing may be found, the name is the planted program, so searching a skipped entry by
    // mistake would find it and fail the case.
    const char* name = c.want ? "sh" : "netstat";
    Result<std::string> got = lookPath(name, c.pathList);
    if (c.want) {
      EXPECT_EQ(got.value_or("not found"), c.want) << '"' << c.pathList << '"';
    } else {
      // *got is evaluated only when the expectation fails, which is when got holds a path.
      EXPECT_FALSE(got) << '"' << c.pathList << "\": " << *got;
    }
  }
  // The working directory belongs to the whole process, so it is restored for later tests, and
  // before dir's destructor removes the directory.
  std::filesystem::current_path(before);
}

TEST(Run, ReachesTheChildsStandardErrorWhenStartedWithDescriptorsClosed) {
  // In a child process: this program started with standard input and error
  // closed, so the capture pipe takes 0 and 2.
  int status = 0;
  std::string got = reportInChild("sh", {"-c", "echo oops >&2; exit 1"},
                                  [](int) {
                                    ::close(STDIN_FILENO);
                                    ::close(STDERR_FILENO);
                                    return true;
                                  },
                                  status);
  // The write end already is descriptor 2 here. Had it kept its close-on-exec flag, the shell
  // would have no standard error and "oops" would be lost.
  EXPECT_EQ(got, "  $ sh -c echo oops >&2; exit 1\n    oops\n");
}

TEST(Run, TheChildGetsOnlyStandardInputOutputAndErrorOnEveryKernel) {
  for (CloseRangeKernel kernel :
       {CloseRangeKernel::current, CloseRangeKernel::before5_9, CloseRangeKernel::from5_9to5_10}) {
    // In a child process on kernel, which was started with descriptors 10 and
    // 251 open (not close-on-exec); the shell lists its own descriptors
    // through a child of its own.
    int status = 0;
    std::string got = reportInChild("sh", {"-c", "ls /proc/$$/fd"},
                                    [kernel](int out) {
                                      if (!actLikeKernel(kernel)) return false;
                                      ::dup2(::open("/dev/null", O_RDONLY), 10);
                                      ::dup2(out, 251);
                                      return true;
                                    },
                                    status);
    // Status 2 means prepare returned false: the kernel could not be imitated and the command
    // never ran.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter here (qemu-user)";
    // A leaked descriptor would add its own line, such as 10 or 251.
    EXPECT_EQ(got, "  $ sh -c ls /proc/$$/fd\n    0\n    1\n    2\n") << kernelName(kernel);
  }
}

TEST(Run, OutputBeyondTheMemoryLeftIsAFailureAndTheCommandIsWaitedFor) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out";
#endif
  if (sizeof(void*) == 4) GTEST_SKIP() << "no address-space limit for a program under qemu-user";
  // 256 MiB of output where 32 MiB are left.
  ChildRun run = runInChild([] {
    // The limit holds for the whole process, hence the child. Each nonzero return value marks a
    // different check.
    if (!limitAddressSpaceGrowth(32 << 20)) return 2;
    // Reading stops when the string cannot grow. runCommand then closes its read end, so head
    // fails to write instead of blocking on a full pipe, and the wait for it ends.
    CommandOutcome outcome = runCommand("head", {"-c", "268435456", "/dev/zero"});
    // ENOMEM must win over the way head itself ended, and the partial output must be dropped.
    if (outcome.status || outcome.status.error().err != ENOMEM || !outcome.output.empty()) return 3;
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) return 4;  // no child left behind
    return commandReport("head", {}, outcome) == "  $ head \n    HATA cannot allocate memory\n" ? 0 : 5;
  });
  EXPECT_EQ(run.status, 0) << childEnd(run.status);
}
