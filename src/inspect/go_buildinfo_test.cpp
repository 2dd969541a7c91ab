#include "inspect/go_buildinfo.hpp"

// Fixture layouts name only the fields that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <elf.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "testing/go_elf_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {


const std::string kModules = framedModules(
    "path\tgithub.com/xtls/xray-core/main\n"
    "mod\tgithub.com/xtls/xray-core\t(devel)\t\n"
    "dep\tgolang.org/x/net\tv0.17.0\th1:pVaXccu2ozPjCXewfr1S7xoOGwOkcDEBYyQb4XmIm+M=\n"
    "=>\tgolang.org/x/net\tv0.16.0\th1:abc=\n"
    "build\t-compiler=gc\n"
    "build\t-ldflags=\"-s -w -buildid=\"\n"
    "build\t\"key with space\"=`raw value`\n"
    "build\tCGO_ENABLED=0\n");

std::string versionOf(const TempDir& dir, const GoElfLayout& layout) {
  Result<std::string> v = readGoVersion(dir.write("exe", makeGoElf(layout)));
  return v ? *v : "failure: " + v.error().text;
}

// The repository's build/go-fixtures, filled by tools/fixtures/go-fixtures.sh.
fs::path goFixtures() {
  if (const char* dir = std::getenv("LUMO_GO_FIXTURES")) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "build" / "go-fixtures";
}

}  // namespace

TEST(GoBuildInfo, ReadsEachClassByteOrderFormAndPlace) {
  struct Case {
    bool wide, big, inlineStrings, inSection;
  };
  TempDir dir;
  for (Case c : {Case{true, false, true, true}, Case{true, false, true, false}, Case{false, false, true, true},
                 Case{false, false, true, false}, Case{true, true, true, true}, Case{false, true, true, false},
                 Case{true, false, false, true}, Case{false, false, false, false}, Case{true, true, false, false},
                 Case{false, true, false, true}}) {
    GoElfLayout layout{.wide = c.wide, .bigEndian = c.big, .inlineStrings = c.inlineStrings, .inSection = c.inSection,
                   .version = "go1.24.7", .modules = kModules};
    SCOPED_TRACE(testing::Message() << "64-bit " << c.wide << ", big-endian " << c.big << ", inline "
                                    << c.inlineStrings << ", section " << c.inSection);
    EXPECT_EQ(versionOf(dir, layout), "go1.24.7");
    layout.modules = "";
    layout.version = "devel go1.25-abcdef Tue Jan 1";
    EXPECT_EQ(versionOf(dir, layout), "devel go1.25-abcdef Tue Jan 1");
  }
}

TEST(GoBuildInfo, SectionWinsOverDataSegmentAndAlignmentCounts) {
  TempDir dir;
  // A record at the data segment's start and another in .go.buildinfo.
  EXPECT_EQ(versionOf(dir, {.inSection = true, .version = "go1.22.5", .leadingVersion = "go1.10"}), "go1.22.5");
  EXPECT_EQ(versionOf(dir, {.inSection = false, .version = "go1.22.5", .leadingVersion = "go1.10"}), "go1.10");
  // A magic at a misaligned address comes first and is passed over.
  for (bool inSection : {true, false})
    EXPECT_EQ(versionOf(dir, {.inSection = inSection, .version = "go1.23.0", .misalignedMagic = true}), "go1.23.0");
}

TEST(GoBuildInfo, RejectsWhatIsNotAGoExecutable) {
  TempDir dir;
  EXPECT_FALSE(readGoVersion(dir.write("script", "#!/bin/sh\nexec true\n")));
  EXPECT_FALSE(readGoVersion(dir.write("empty", "")));
  EXPECT_FALSE(readGoVersion((dir.path / "missing").string()));
  EXPECT_FALSE(readGoVersion(dir.path.string()));  // a directory
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(readGoVersion((dir.path / "fifo").string()));  // and does not wait for a writer

  Result<std::string> empty = readGoVersion(dir.write("exe", makeGoElf({.version = ""})));
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().text.find("not a Go executable"), std::string::npos);
  std::string elf = makeGoElf({});
  elf[EI_CLASS] = 3;
  EXPECT_FALSE(readGoVersion(dir.write("exe", elf)));
  // A 32-bit pointer form whose pointer size is neither 4 nor 8.
  EXPECT_FALSE(readGoVersion(dir.write("exe", makeGoElf({.wide = false, .inlineStrings = false, .pointerSize = 2}))));
  // The host's own executables are ELF without a Go record.
  EXPECT_FALSE(readGoVersion("/bin/sh"));
}

TEST(GoBuildInfo, LyingLengthsAndAddressesFailWithoutHugeReads) {
  TempDir dir;
  for (bool inlineStrings : {true, false}) {
    SCOPED_TRACE(inlineStrings ? "inline" : "pointers");
    // Each past the end of the data segment, in the file and in memory.
    for (std::uint64_t length : {std::uint64_t{0x3000}, std::uint64_t{1} << 40, ~std::uint64_t{0}})
      EXPECT_FALSE(readGoVersion(dir.write("exe", makeGoElf({.inlineStrings = inlineStrings, .versionLength = length}))));
  }
  for (std::uint64_t addr : {std::uint64_t{0}, std::uint64_t{0x20000 + 0x1f0}, ~std::uint64_t{0} - 4})
    EXPECT_FALSE(readGoVersion(dir.write("exe", makeGoElf({.inlineStrings = false, .versionAddress = addr}))));
}

TEST(GoBuildInfo, OnlyTheFileBytesCount) {
  // go1.13 to go1.17 outside module mode: the module information's header
  // lies in the data segment's memory past its file bytes (p_filesz < offset
  // < p_memsz). Go's reader takes only a file's bytes: a string whose header
  // or bytes are not all there reads as empty; an empty version is not a Go
  // executable.
  TempDir dir;
  const std::uint64_t dataVaddr = 0x20000;  // the fixture's data segment
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "64-bit" : "32-bit");
    for (std::uint64_t modulesAt : {dataVaddr + 0x1000, dataVaddr + 0x10000}) {  // in zero-filled memory, or past it
      Result<std::string> v = readGoVersion(dir.write(
          "exe", makeGoElf({.wide = wide, .inlineStrings = false, .version = "go1.13.8", .modulesAddress = modulesAt})));
      EXPECT_EQ(v.value_or("failure: " + (v ? "" : v.error().text)), "go1.13.8");
    }
    // A version that runs from the file's bytes into the zero-filled memory
    // after them (a megabyte of NULs would follow "derleyen:").
    Result<std::string> v = readGoVersion(dir.write(
        "exe", makeGoElf({.wide = wide, .inlineStrings = false, .version = "go1.24.7", .versionLength = 0x400})));
    ASSERT_FALSE(v) << *v;
    EXPECT_NE(v.error().text.find("not a Go executable"), std::string::npos) << v.error().text;
  }
}

TEST(GoBuildInfo, EveryTruncationFails) {
  TempDir dir;
  for (bool wide : {true, false}) {
    std::string elf = makeGoElf({.wide = wide, .modules = kModules});
    ASSERT_EQ(readGoVersion(dir.write("exe", elf)).value_or("?"), "go1.24.7");
    // From the longest prefix down, each one a shorter cut of the same file.
    std::string path = dir.write("exe", elf);
    for (std::size_t cut = elf.size(); cut-- > 0;) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
      ASSERT_FALSE(readGoVersion(path)) << "cut at " << cut;
    }
  }
}

TEST(GoBuildInfo, SurvivesCorruptedBytes) {
  TempDir dir;
  std::mt19937 random(5);
  for (bool wide : {true, false}) {
    for (bool inlineStrings : {true, false}) {
      std::string elf = makeGoElf({.wide = wide, .inlineStrings = inlineStrings, .modules = kModules});
      std::string path = dir.write("exe", elf);
      int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      for (int round = 0; round < 300; ++round) {
        // Up to four bytes changed in place, then put back.
        std::size_t at[4];
        for (std::size_t& a : at) {
          a = random() % elf.size();
          char c = static_cast<char>(random());
          ASSERT_EQ(::pwrite(fd, &c, 1, static_cast<off_t>(a)), 1);
        }
        // Any outcome is fine; reading must neither crash nor go out of bounds.
        (void)readGoVersion(path);
        for (std::size_t a : at) ASSERT_EQ(::pwrite(fd, &elf[a], 1, static_cast<off_t>(a)), 1);
      }
      ::close(fd);
    }
  }
}

TEST(GoBuildInfo, ModuleInformationMustParse) {
  TempDir dir;
  EXPECT_EQ(versionOf(dir, {.modules = kModules}), "go1.24.7");
  EXPECT_EQ(versionOf(dir, {.modules = "too short to be framed"}), "go1.24.7");
  EXPECT_EQ(versionOf(dir, {.modules = framedModules("")}), "go1.24.7");  // 32 bytes: empty
  Result<std::string> bad = readGoVersion(dir.write("exe", makeGoElf({.modules = framedModules("path\tx\nmod\tonly-path\n")})));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text.find("module information line 2"), std::string::npos) << bad.error().text;
}

TEST(ModuleInfoBody, CutsMarkersOnlyWhenFramed) {
  EXPECT_EQ(moduleInfoBody(framedModules("path\tp\n")), "path\tp\n");
  EXPECT_EQ(moduleInfoBody(framedModules("\n")), "\n");  // 33 bytes
  EXPECT_EQ(moduleInfoBody(std::string(32, '\n')), "");
  EXPECT_EQ(moduleInfoBody(std::string(40, 'x')), "");  // no line feed before the end marker
}

TEST(CheckModuleInfo, LineRules) {
  struct Case {
    const char* body;
    bool ok;
  };
  for (Case c : {Case{"", true},
                 Case{"path\tcmd/x\n", true},
                 Case{"mod\tm\tv1\n", true},
                 Case{"mod\tm\tv1\th1:x=\n", true},
                 Case{"dep\td\tv1\th1:x=\n=>\t../d\t\t\n", true},
                 Case{"mod\tm\n", false},
                 Case{"dep\td\tv1\th1:x=\textra\n", false},
                 Case{"=>\tx\tv\th\n", false},
                 Case{"path\tp\n=>\tx\tv\th\n", false},
                 Case{"dep\td\tv1\n=>\tx\tv\th\n=>\ty\tv\th\n", false},
                 Case{"dep\td\tv1\n=>\tx\tv\n", false},
                 Case{"build\tk=v\n", true},
                 Case{"build\tk=\n", true},
                 Case{"build\t\"a b\"=\"c\\\"d\"\n", true},
                 Case{"build\t`a b`=`c`\n", true},
                 Case{"build\t=v\n", false},
                 Case{"build\tkv\n", false},
                 Case{"build\t\"k\"v\n", false},
                 Case{"build\tk=\"v\n", false},
                 Case{"build\tk=\"v\"x\n", false},
                 Case{"path\tp", false},
                 Case{"path p\n", false},
                 Case{"\n", false},
                 Case{"toolchain\tgo1.21\n", false}}) {
    EXPECT_EQ(checkModuleInfo(c.body).has_value(), c.ok) << testing::PrintToString(std::string(c.body));
  }
}

TEST(BuildSetting, ReadsTheLastLineThatSetsTheKeyWithoutQuotes) {
  const std::string modules = framedModules(
      "path\tgithub.com/xtls/xray-core/main\n"
      "build\tDefaultGODEBUG=tls3des=1,tlsrsakex=1\n"
      "build\tGOARCH=arm\n"
      "build\t\"key with space\"=`raw value`\n"
      "build\tquoted=\"a \\\"b\\\" c\"\n"
      "build\tGOARCH=arm64\n"
      "dep\tGOARCH=mips\tv1\n");
  const std::string_view body = moduleInfoBody(modules);
  EXPECT_EQ(buildSetting(body, "DefaultGODEBUG"), "tls3des=1,tlsrsakex=1");
  EXPECT_EQ(buildSetting(body, "GOARCH"), "arm64");
  EXPECT_EQ(buildSetting(body, "key with space"), "raw value");
  EXPECT_EQ(buildSetting(body, "quoted"), "a \"b\" c");
  EXPECT_EQ(buildSetting(body, "GOARM"), std::nullopt);
  EXPECT_EQ(buildSetting("", "GOARCH"), std::nullopt);
}

TEST(DecodeUvarint, LengthsAndLimits) {
  EXPECT_EQ(decodeUvarint(std::string(1, '\0'))->value, 0u);
  EXPECT_EQ(decodeUvarint("\x7f")->value, 127u);
  Result<Uvarint> two = decodeUvarint("\x80\x01rest");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->value, 128u);
  EXPECT_EQ(two->width, 2u);
  std::string max(9, '\xff');
  max.push_back('\x01');
  EXPECT_EQ(decodeUvarint(max)->value, ~std::uint64_t{0});
  max.back() = '\x02';
  EXPECT_FALSE(decodeUvarint(max));
  EXPECT_FALSE(decodeUvarint(""));
  EXPECT_FALSE(decodeUvarint("\x80\x80"));
  EXPECT_FALSE(decodeUvarint(std::string(11, '\x80')));
}

// Executables from Debian packages built by the Go toolchain; the expected
// version comes from each package's Built-Using field. `make native` and
// `make unit` fetch them; a build made without make skips this test until
// `make go-fixtures` has run.
TEST(GoBuildInfo, RealGoExecutables) {
  fs::path root = goFixtures();
  for (const char* arch : {"amd64", "armhf"}) {
    if (!fs::exists(root / arch / "expected")) {
      GTEST_SKIP() << "no Go-built executables in " << root << ": run `make go-fixtures` (or tools/fixtures/go-fixtures.sh "
                   << root << ")";
    }
  }
  for (const char* arch : {"amd64", "armhf"}) {
    SCOPED_TRACE(arch);
    fs::path dirPath = root / arch;
    std::ifstream expectedFile(dirPath / "expected");
    std::string expected;
    ASSERT_TRUE(std::getline(expectedFile, expected)) << "unreadable " << (dirPath / "expected");
    Result<std::string> version = readGoVersion((dirPath / "shfmt").string());
    ASSERT_TRUE(version) << version.error().text;
    EXPECT_EQ(*version, expected);
  }
}
