#include "inspect/core_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {


}  // namespace

TEST(CoreConfigReport, FirstReadableFileWithRealSizeAndMaskedContent) {
  TempDir dir;
  std::string first = dir.write("first.json", "{\"id\": \"secret-uuid\",\n \"port\": 1}\n");
  std::string second = dir.write("second.json", "{}");
  EXPECT_EQ(coreConfigReport({first, second}),
            "  " + first + " (34 bayt)\n    {\"id\": \"***\",\n     \"port\": 1}\n    \n");
  EXPECT_EQ(coreConfigReport({(dir / "missing"), second}), "  " + second + " (2 bayt)\n    {}\n");
  EXPECT_EQ(coreConfigReport({dir.path.string(), second}), "  " + second + " (2 bayt)\n    {}\n");  // a directory
  std::string empty = dir.write("empty.json", "");
  EXPECT_EQ(coreConfigReport({empty, second}), "  " + empty + " (0 bayt)\n    \n");
  EXPECT_EQ(coreConfigReport({(dir / "a"), (dir / "b")}), "  üretilmiş çekirdek yapılandırması bulunamadı\n");
}

TEST(CoreConfigReport, ShowsOnlyAFileReachedDirectlyWithOneName) {
  TempDir dir;
  std::string secret = dir.write("shadow", "root:$6$secret\n");
  std::string good = dir.write("good.json", "{}");
  fs::create_symlink(secret, dir / "link.json");
  fs::create_hard_link(secret, dir / "hard.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
  for (const char* planted : {"link.json", "hard.json", "fifo.json"})
    EXPECT_EQ(coreConfigReport({dir / planted, good}), "  " + good + " (2 bayt)\n    {}\n") << planted;
}
