/*
 * Checks the file reading of files.hpp on real files in temporary directories: which kinds of file
 * the rules let through, what the failures say, and that a large file can be read on a small
 * stack. The tests share no state, as each makes a directory of its own.
 */
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "testing/small_stack.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

TEST(ReadFile, OnlyRegularFilesWithinTheRules) {
  TempDir dir;
  std::string plain = dir.write("plain", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // opening it for reading would wait for a writer
  fs::create_symlink(plain, dir / "link");
  // From here on plain has two hard links, so oneName refuses it under either name; single keeps
  // one.
  fs::create_hard_link(plain, dir / "second-name");
  std::string single = dir.write("single", "x");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = dir / "sock";
  // copy writes no terminator; the zeroed addr and the byte held back supply it.
  sockPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
  // bind is what creates the socket file at sockPath.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const FileRules any{}, noLink{.followLink = false}, oneName{.singleLink = true}, small{.maxSize = 10},
      tiny{.maxSize = 9};
  struct Case {
    std::string path;
    FileRules rules;
    bool readable;
  } cases[] = {
      {plain, any, true},
      {plain, small, true},  // exactly the limit
      {plain, tiny, false},
      {dir / "missing", any, false},
      {dir.path.string(), any, false},  // a directory
      {dir / "fifo", any, false},
      {sockPath, any, false},
      {"/dev/null", any, false},  // a device node
      {dir / "link", any, true},
      {dir / "link", noLink, false},
      {dir / "second-name", any, true},
      {dir / "second-name", oneName, false},
      {plain, oneName, false},  // the other name of the same file
      {single, oneName, true},
      {single, noLink, true},
  };
  for (const Case& c : cases) {
    Result<std::string> got = readFile(c.path, c.rules);
    EXPECT_EQ(got.has_value(), c.readable) << c.path << ": " << (got ? *got : got.error().text);
  }
  ::close(sock);
}

TEST(ReadFile, FailuresNameThePathAndKeepTheErrno) {
  TempDir dir;
  Result<std::string> missing = readFile(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "open " + (dir / "missing") + ": no such file or directory");
  EXPECT_EQ(missing.error().err, ENOENT);
  // One byte over the limit, seen in the size that stat reports, so the file is refused before it
  // is opened.
  Result<std::string> large = readFile(dir.write("big", std::string(100, 'x')), {.maxSize = 99});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "read " + (dir / "big") + ": larger than 99 bytes");
  // The comma operator makes the FIFO before readFile looks at it.
  Result<std::string> fifo = (::mkfifo((dir / "fifo").c_str(), 0644), readFile(dir / "fifo"));
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().text, "open " + (dir / "fifo") + ": not a regular file");
}

TEST(ReadFile, WithinA64KiBStack) {
  if (!stackSizesHold()) GTEST_SKIP() << "frames are larger in this build";
  TempDir dir;
  const std::string path = dir.write("large", std::string(200000, 'x'));
  // The content is about three times the stack given, so a copy of it in a stack frame would not
  // fit.
  EXPECT_TRUE(runsWithinStack(64 << 10, [&] {
    Result<std::string> got = readFile(path);
    return got && got->size() == 200000;
  }));
}
