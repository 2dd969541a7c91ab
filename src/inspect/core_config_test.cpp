#include "inspect/core_config.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.hpp"
#include "inspect/config_mask.hpp"
#include "report/indent.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// What showCoreConfig prints on standard output for candidates.
std::string shown(const std::vector<std::string>& candidates) {
  TempDir dir;
  std::string path = dir / "stdout";
  int saved = ::dup(STDOUT_FILENO);
  int capture = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved < 0 || capture < 0 || ::dup2(capture, STDOUT_FILENO) < 0) {
    ADD_FAILURE() << "cannot capture standard output";
    return {};
  }
  ::close(capture);
  showCoreConfig(candidates);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return readFile(path).value_or("(unreadable)");
}

// The section as the whole file, masked and indented at once, gives it.
std::string wholeFile(const std::string& path, const std::string& content) {
  return "  " + path + " (" + std::to_string(content.size()) + " bayt)\n" + indent(maskCredentials(content)) + "\n";
}

}  // namespace

TEST(CoreConfig, FirstReadableFileWithRealSizeAndMaskedContent) {
  TempDir dir;
  std::string first = dir.write("first.json", "{\"id\": \"secret-uuid\",\n \"port\": 1}\n");
  std::string second = dir.write("second.json", "{}");
  EXPECT_EQ(shown({first, second}), "  " + first + " (34 bayt)\n    {\"id\": \"***\",\n     \"port\": 1}\n    \n");
  EXPECT_EQ(shown({(dir / "missing"), second}), "  " + second + " (2 bayt)\n    {}\n");
  EXPECT_EQ(shown({dir.path.string(), second}), "  " + second + " (2 bayt)\n    {}\n");  // a directory
  std::string empty = dir.write("empty.json", "");
  EXPECT_EQ(shown({empty, second}), "  " + empty + " (0 bayt)\n    \n");
  std::string feeds = dir.write("feeds.json", "\n\n");
  EXPECT_EQ(shown({feeds}), "  " + feeds + " (2 bayt)\n    \n    \n    \n");
  EXPECT_EQ(shown({(dir / "a"), (dir / "b")}), "  üretilmiş çekirdek yapılandırması bulunamadı\n");
}

TEST(CoreConfig, ShowsOnlyAFileReachedDirectlyWithOneName) {
  TempDir dir;
  std::string secret = dir.write("shadow", "root:$6$secret\n");
  std::string good = dir.write("good.json", "{}");
  fs::create_symlink(secret, dir / "link.json");
  fs::create_hard_link(secret, dir / "hard.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
  for (const char* planted : {"link.json", "hard.json", "fifo.json"})
    EXPECT_EQ(shown({dir / planted, good}), "  " + good + " (2 bayt)\n    {}\n") << planted;
}

TEST(CoreConfig, LargeFileShownPieceByPieceAsAWhole) {
  // Files around the size of the pieces the section reads, with credentials,
  // escapes, comments and runs of line feeds across the pieces' edges, and
  // trailing line feeds right at an edge: printed exactly as the whole file
  // masked and indented at once.
  constexpr std::size_t kPiece = 64 * 1024;
  const std::string unit =
      "{\"pre\\u0053haredKey\": \"k\\\"ey\", \"shortIds\": [\"a\", {\"n\" /* \"id\": \"x */ : \"b\"}],\n"
      "\n\n// \"Password\": \"old\"\n\"tag\": \"t\" # \"seed\": \"s\"\n";
  TempDir dir;
  for (std::size_t size : {kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 17}) {
    for (std::size_t shift = 0; shift < unit.size(); shift += 17) {
      std::string content;
      while (content.size() < size + unit.size()) content += unit;
      content = content.substr(shift, size);
      for (std::string tail : {"", "\n", "\n\n\n"}) {
        std::string text = content.substr(0, size - tail.size()) + tail;
        std::string path = dir.write("big.json", text);
        ASSERT_EQ(shown({path}), wholeFile(path, text)) << size << " " << shift << " " << tail.size();
      }
    }
  }
}
