#include "inspect/ports.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(SocketTablesReport, ShowsReadableTablesAndSkipsOthers) {
  char tmpl[] = "/tmp/sockettables.XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(root / name, std::ios::binary) << bytes;
    return (root / name).string();
  };
  std::string gone = (root / "gone").string();
  std::string tcp = write("tcp", "  sl  local_address\n   0: 0100007F:3BC1\n");
  std::string udp = write("udp", "  sl  local_address");
  EXPECT_EQ(socketTablesReport({tcp, gone, udp}),
            "  " + tcp + "\n      sl  local_address\n       0: 0100007F:3BC1\n    \n  " + udp + "\n      sl  local_address\n");
  EXPECT_EQ(socketTablesReport({gone}), "");
  fs::remove_all(root);
}
