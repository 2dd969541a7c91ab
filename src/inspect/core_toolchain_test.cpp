/*
 * Pins down the exact text of the toolchain section. The first test feeds version strings straight
 * to expectedCipherLines; the other two write small files into a temporary directory and run
 * toolchainReport over their paths, so the ELF and build-record readers take part too. Whole
 * strings are compared, so a changed space or line break fails.
 */
#include "inspect/core_toolchain.hpp"

// Fixture layouts name only the fields that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "testing/go_elf_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace {

// These two constants repeat the wording in core_toolchain.cpp and must be changed together with
// it.
const std::string kChaCha = "  beklenen şifre: ChaCha20-Poly1305 (bu işlemcide hızlı olan)\n";
const std::string kAes =
    "  beklenen şifre: AES-128-GCM — bu işlemcide ChaCha20'nin\n"
    "  üçte biri hızında. Çekirdeği Go 1.24 ile derlemek bunu değiştirir.\n";

}  // namespace

TEST(ExpectedCipherLines, OnlyGo124AndGo123PreferChaCha) {
  for (const char* v : {"go1.24.7", "go1.23.0", "go1.24", "go1.23rc1", "go1.240"}) EXPECT_EQ(expectedCipherLines(v), kChaCha) << v;
  // go1.2 and the empty string are shorter than the six-character prefix, and go1.2.4 differs from
  // it at the sixth character.
  for (const char* v : {"go1.22.5", "go1.25.0", "go1.21", "devel go1.24-abc", "go1.2", "", "go1.2.4", "Go1.24.1"})
    EXPECT_EQ(expectedCipherLines(v), kAes) << v;
}

TEST(ToolchainReport, FirstReadableCandidateWins) {
  TempDir dir;
  std::string script = dir.write("script", "#!/bin/sh\n");
  std::string old = dir.write("old", makeGoElf({.wide = false, .version = "go1.22.5"}));
  std::string recent = dir.write("recent", makeGoElf({.version = "go1.24.7"}));
  std::string missing = dir / "missing";

  EXPECT_EQ(toolchainReport({script, recent, old}), "  " + recent + "\n  derleyen: go1.24.7\n" + kChaCha);
  EXPECT_EQ(toolchainReport({missing, old, recent}), "  " + old + "\n  derleyen: go1.22.5\n" + kAes);
  EXPECT_EQ(toolchainReport({missing, script}), "  çekirdek bulunamadı\n");
  EXPECT_EQ(toolchainReport({}), "  çekirdek bulunamadı\n");
}

TEST(ToolchainReport, TheVersionSteersNoTerminal) {
  // A hostile core file: its version would clear and recolour the screen and ring.
  TempDir dir;
  for (bool inlineStrings : {true, false}) {
    std::string hostile = dir.write("hostile", makeGoElf({.inlineStrings = inlineStrings,
                                                         .version = "go1.22.5\x1b[2J\x1b[31m\a\xff\r\xc2\x85 ok"}));
    EXPECT_EQ(toolchainReport({hostile}),
              "  " + hostile + "\n  derleyen: go1.22.5\\x1b[2J\\x1b[31m\\a\\xff\\r\\u0085 ok\n" + kAes);
  }
}
