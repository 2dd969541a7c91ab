#include "report/run.hpp"

#include <gtest/gtest.h>

namespace {

std::string report(std::string_view name, const std::vector<std::string>& args) {
  return commandReport(name, args, runCommand(name, args));
}

}  // namespace

TEST(Run, ShowsOutputOrFailure) {
  EXPECT_EQ(report("true", {}), "  $ true \n    \n");
  EXPECT_EQ(report("false", {}), "  $ false \n    HATA exit status 1\n");
  EXPECT_EQ(report("sh", {"-c", "echo oops >&2; exit 1"}), "  $ sh -c echo oops >&2; exit 1\n    oops\n");
  EXPECT_EQ(report("sh", {"-c", "kill -9 $$"}), "  $ sh -c kill -9 $$\n    HATA signal: killed\n");
  EXPECT_EQ(report("no-such-program-lumo", {"-x"}),
            "  $ no-such-program-lumo -x\n"
            "    HATA exec: \"no-such-program-lumo\": executable file not found in $PATH\n");
}

TEST(Run, KeepsOrderOfBothStreamsAndStdinIsNull) {
  EXPECT_EQ(report("sh", {"-c", "echo a; echo b >&2; echo c; cat"}), "  $ sh -c echo a; echo b >&2; echo c; cat\n    a\n    b\n    c\n");
}

TEST(LookPath, SearchesEachDirectory) {
  EXPECT_EQ(lookPath("sh", "/nonexistent::/bin").value(), "/bin/sh");
  EXPECT_FALSE(lookPath("sh", "/nonexistent"));
  EXPECT_EQ(lookPath("/bin/sh", "").value(), "/bin/sh");
  EXPECT_FALSE(lookPath("/etc/passwd", "/bin"));  // not executable
  EXPECT_FALSE(lookPath("bin", "/"));             // a directory
}
