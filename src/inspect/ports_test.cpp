/*
 * Checks the raw-table text with files in a temporary directory.
 */
#include "inspect/ports.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

TEST(SocketTablesReport, ShowsReadableTablesAndSkipsOthers) {
  TempDir dir;
  std::string gone = dir / "gone";
  std::string tcp = dir.write("tcp", "  sl  local_address\n   0: 0100007F:3BC1\n");
  std::string udp = dir.write("udp", "  sl  local_address");
  // The first table ends in a line feed, which leaves a line of four spaces after indenting; the
  // second doesn't.
  EXPECT_EQ(socketTablesReport({tcp, gone, udp}),
            "  " + tcp + "\n      sl  local_address\n       0: 0100007F:3BC1\n    \n  " + udp + "\n      sl  local_address\n");
  EXPECT_EQ(socketTablesReport({gone}), "");
}
