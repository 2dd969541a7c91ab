#include "report/frame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/output.hpp"
#include "testing/child_run.hpp"
#include "testing/memory_limit.hpp"

namespace {

// A section body that prints a line, then takes memory in blocks of 256 MiB,
// never touched, until there is none: a 32-bit address space holds a few,
// the limit set below none. At most 16 GiB.
void outgrowsMemory() {
  print("  önce\n");
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(std::make_unique_for_overwrite<char[]>(std::size_t{256} << 20));
  print("  hepsi alındı\n");
}

}  // namespace

TEST(Section, ABodyThatRunsOutOfMemoryEndsWithOneLineAndTheReportGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out";
#endif
  ChildRun run = runInChild([] {
    if (!limitAddressSpaceGrowth(64 << 20)) return 2;
    section("9. DENEME", outgrowsMemory);
    printLine("sonra");  // memory is there again for what follows
    return 0;
  });
  EXPECT_EQ(run.status, 0) << childEnd(run.status);
  EXPECT_EQ(run.output, "\n9. DENEME\n" + std::string(60, '-') + "\n  önce\n  HATA cannot allocate memory\nsonra\n");
}

TEST(Section, ABodyThatThrowsAnythingElseEndsWithOneLineAndTheReportGoesOn) {
  struct Case {
    void (*body)();
    const char* line;
  } cases[] = {
      {[] { throw std::out_of_range("basic_string::substr"); }, "  HATA internal error: basic_string::substr\n"},
      {[] { throw 42; }, "  HATA internal error\n"},
  };
  for (const Case& c : cases) {
    ChildRun run = runInChild([&] {
      section("9. DENEME", c.body);
      printLine("sonra");
      return 0;
    });
    EXPECT_EQ(run.status, 0) << childEnd(run.status);
    EXPECT_EQ(run.output, "\n9. DENEME\n" + std::string(60, '-') + "\n" + c.line + "sonra\n");
  }
}
