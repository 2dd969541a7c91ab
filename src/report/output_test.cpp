/*
 * Checks padding and rounding directly, and the writing itself in forked children whose standard
 * output is replaced by a pipe, a file or a device. The child is needed because a write may end
 * its process, and because ignored signals and a file-size limit must not stay with the test
 * program. The parent judges by the bytes it reads, the exit status or the file size.
 */
#include "report/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "testing/temp_dir.hpp"

TEST(Padding, CountsCodePoints) {
  EXPECT_EQ(padRight("var olmayan çözümleyici", 24), "var olmayan çözümleyici ");
  // 22 code points in 24 bytes: padding by bytes would add no space here.
  EXPECT_EQ(padRight("çekirdeğin kendi portu", 24), "çekirdeğin kendi portu  ");
  EXPECT_EQ(padRight("127.0.0.1:15353", 18), "127.0.0.1:15353   ");
  EXPECT_EQ(padRight("longer than five", 5), "longer than five");
  EXPECT_EQ(padRight("\xff\xfe", 3), "\xff\xfe ");  // each invalid byte counts once
  EXPECT_EQ(padLeft("ş", 3), "  ş");
}

TEST(WholeNumber, RoundsHalfToEven) {
  EXPECT_EQ(wholeNumber(0.5, 3), "  0");
  EXPECT_EQ(wholeNumber(1.5, 3), "  2");
  EXPECT_EQ(wholeNumber(2.5, 3), "  2");
  EXPECT_EQ(wholeNumber(99.6, 3), "100");
  EXPECT_EQ(wholeNumber(1234.0, 3), "1234");
  // The sign survives rounding to zero, as printf prints negative zero.
  EXPECT_EQ(wholeNumber(-0.4), "-0");
  EXPECT_EQ(wholeNumber(85.49999), "85");
}

TEST(Print, WaitsOnANonBlockingOutputInsteadOfDroppingText) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const std::string text(1 << 20, 'x');  // sixteen times what the pipe holds
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    // The non-blocking flag belongs to the open pipe end, not to the descriptor number, so it
    // still holds after fork and dup2.
    print(text);
    ::_exit(0);
  }
  ::close(ends[1]);
  ::usleep(100 * 1000);  // the pipe fills up before anything is read
  std::size_t got = 0;
  char buf[65536];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) got += static_cast<std::size_t>(n);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(got, text.size());
}

TEST(Print, EndsTheProgramOnlyWhenTheReaderIsGone) {
  TempDir dir;
  const std::string file = dir / "out";
  struct Case {
    const char* name;
    int (*output)(const std::string& file);  // the descriptor for standard output
    int wantStatus;                          // 0: ended in print; 3: went on
    long wantFileSize;                       // -1: not looked at
  } cases[] = {
      {"a pipe without a reader",
       [](const std::string&) {
         int ends[2];
         if (::pipe(ends) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       },
       0, -1},
      {"a file at the file-size limit",
       [](const std::string& path) {
         // With 100 bytes allowed, the first print writes 100 of its 300, then fails and returns;
         // the second writes nothing.
         rlimit limit{100, 100};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
       },
       3, 100},
      {"a full disk", [](const std::string&) { return ::open("/dev/full", O_WRONLY); }, 3, -1},
  };
  for (const Case& c : cases) {
    pid_t child = ::fork();
    if (child == 0) {
      // By default either signal would kill the child before print could see the error from write.
      std::signal(SIGPIPE, SIG_IGN);
      std::signal(SIGXFSZ, SIG_IGN);
      int fd = c.output(file);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(100);
      // Status 3 needs both calls to return; without a reader the first one already ends the child
      // with 0.
      print(std::string(300, 'x'));
      print(std::string(300, 'y'));
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.wantStatus) << c.name << ": status " << status;
    if (c.wantFileSize >= 0) {
      EXPECT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(c.wantFileSize)) << c.name;
    }
  }
}
