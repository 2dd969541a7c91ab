/*
 * Runs the process search and the environ parser against a fake process tree, so that no real
 * process affects the outcome. Each case writes comm files, and environ or stat files where they
 * matter, then checks which id is chosen and what its environment holds. Most trees have no stat
 * file, which the search accepts as a running process.
 */
#include "inspect/process_env.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace {

// A fake /proc tree in a fresh temporary directory.
struct ProcTree {
  TempDir dir;
  std::string root = dir.path.string();
  // An absent environ leaves the file out, so reading it fails; an empty string writes an empty
  // file, which reads as no variables.
  void add(const std::string& pid, const std::string& comm, const std::optional<std::string>& environ) {
    dir.write(pid + "/comm", comm);
    if (environ) dir.write(pid + "/environ", *environ);
  }
};

}  // namespace

TEST(ParseEnviron, SplitsAtFirstEquals) {
  // The explicit length keeps the inner NULs. The written bytes come to 26, and the 27th is the
  // literal's own terminator, so the content ends in two NULs.
  auto env = parseEnviron(std::string("A=1\0B=x=y\0NOEQ\0A=2\0EMPTY=\0", 27));
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"A", "2"}, {"B", "x=y"}, {"EMPTY", ""}}));
  EXPECT_TRUE(parseEnviron("").empty());
}

TEST(ProcessEnv, FindsFirstMatchInTextOrder) {
  ProcTree t;
  t.add("9", "xray\n", std::string("WHO=nine\0", 9));
  t.add("10", "xray\n", std::string("WHO=ten\0", 8));
  t.add("self", "xray\n", std::string("WHO=self\0", 9));
  t.add("11", "xray-helper\n", std::string("WHO=prefix\0", 11));
  auto found = processEnv("xray", t.root);
  ASSERT_TRUE(found);
  // In byte order "10" comes before "9", so the numerically smaller 9 would lose even if it were
  // the older process.
  EXPECT_EQ(found->pid, "10");
  EXPECT_EQ(found->env.at("WHO"), "ten");
  EXPECT_FALSE(processEnv("Xray", t.root));
  EXPECT_FALSE(processEnv("xray-help", t.root));
}

TEST(ProcessEnv, TrimsCommAndAcceptsEmptyEnvironment) {
  ProcTree t;
  t.add("5", "  lumod \t\n", "");
  auto found = processEnv("lumod", t.root);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, "5");
  EXPECT_TRUE(found->env.empty());
}

TEST(FindProcess, PassesOverACoreThatEndedAndWaitsToBeReaped) {
  // A crashed core not yet reaped sorts before its restarted successor.
  ProcTree t;
  t.add("100", "xray\n", std::nullopt);
  t.dir.write("100/stat", "100 (xray) Z 1 100 100 0 -1 4194308 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0");
  t.add("34", "xray\n", std::string("SSL_CERT_FILE=/b.crt\0", 21));
  t.dir.write("34/stat", "34 (xray) S 1 34 34 0 -1 4194560 0 0 0 0 7 3 0 0 20 0 1 0 5 0 0");
  // "100" sorts before "34", so without the state check the zombie would be returned.
  EXPECT_EQ(findProcess("xray", t.root), "34");
  auto found = processEnv("xray", t.root);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, "34");
  EXPECT_EQ(found->env.at("SSL_CERT_FILE"), "/b.crt");
}

TEST(ProcessEnv, UnreadableEnvironEndsTheSearch) {
  ProcTree t;
  t.add("1", "xray\n", std::nullopt);  // environ missing: read fails
  t.add("2", "xray\n", std::string("A=1\0", 4));
  // Id 1 matches first and has no environ, so id 2 isn't tried although its environment is
  // readable.
  EXPECT_FALSE(processEnv("xray", t.root));
  EXPECT_FALSE(processEnv("xray", t.dir / "missing"));
  // The CPU watch needs only the id: a core whose environment can't be read is still found.
  EXPECT_EQ(findProcess("xray", t.root), "1");
  EXPECT_FALSE(findProcess("xray", t.dir / "missing"));
}
