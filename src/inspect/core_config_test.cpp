#include "inspect/core_config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path root;
  TempDir() {
    char tmpl[] = "/tmp/coreconfig.XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(root); }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root / name, std::ios::binary) << bytes;
    return (root / name).string();
  }
  std::string path(const std::string& name) const { return (root / name).string(); }
};

}  // namespace

TEST(CoreConfigReport, FirstReadableFileWithRealSizeAndMaskedContent) {
  TempDir dir;
  std::string first = dir.write("first.json", "{\"id\": \"secret-uuid\",\n \"port\": 1}\n");
  std::string second = dir.write("second.json", "{}");
  EXPECT_EQ(coreConfigReport({first, second}),
            "  " + first + " (34 bayt)\n    {\"id\": \"***\",\n     \"port\": 1}\n    \n");
  EXPECT_EQ(coreConfigReport({dir.path("missing"), second}), "  " + second + " (2 bayt)\n    {}\n");
  EXPECT_EQ(coreConfigReport({dir.root.string(), second}), "  " + second + " (2 bayt)\n    {}\n");  // a directory
  std::string empty = dir.write("empty.json", "");
  EXPECT_EQ(coreConfigReport({empty, second}), "  " + empty + " (0 bayt)\n    \n");
  EXPECT_EQ(coreConfigReport({dir.path("a"), dir.path("b")}), "  üretilmiş çekirdek yapılandırması bulunamadı\n");
}
