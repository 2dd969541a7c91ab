#include "cpuwatch/cpu_ticks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

#include "testing/child_run.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A /proc/PID/stat line: pid, command name in parentheses, then the fields after it.
std::string statLine(const std::string& comm, const std::string& afterParen) {
  return "4242 (" + comm + ") " + afterParen + "\n";
}

// State .. cmajflt (11 fields), then utime and stime, then rest.
std::string afterParen(const std::string& utime, const std::string& stime, const std::string& rest) {
  std::string text = "S 1 4242 4242 0 -1 4194560 917 0 3 0 " + utime + " " + stime;
  if (!rest.empty()) text += " " + rest;
  return text;
}

const char* const kSystemStat =
    "cpu0 10 0 20 300 5 0 1 0 0 0\n"
    "cpu  100 7 200 3000 50 0 10 0 0 0\n"
    "cpu1 90 7 180 2700 45 0 9 0 0 0\n"
    "intr 123456 0 9 0\n"
    "ctxt 98765\n";

}  // namespace

TEST(TickCount, DigitsOnlyAndSaturatesOnOverflow) {
  struct Case {
    const char* field;
    std::uint64_t want;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"007", 7},
      {"", 0},
      {"+5", 0},
      {"-5", 0},
      {"12a", 0},
      {"1.5", 0},
      {" 1", 0},
      {"18446744073709551615", kMax},
      {"18446744073709551616", kMax},
      {"999999999999999999999999999999", kMax},
      {"99999999999999999999x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tickCount(c.field), c.want) << '"' << c.field << '"';
}

TEST(ProcessTicks, FieldsCountFromTheLastClosingParenthesis) {
  // utime 11 and stime 12 of the fields after ")"; cutime 13 and later are not added.
  EXPECT_EQ(processTicks(statLine("xray", afterParen("150", "25", "4 4 20 0"))), 175u);
  // A command name with spaces and parentheses of its own.
  EXPECT_EQ(processTicks(statLine("a) b (c) 9 9 9 9 9 9 9 9 9 9 9 9 9 ", afterParen("150", "25", "0"))), 175u);
}

TEST(ProcessTicks, NeedsMoreThanThirteenFields) {
  EXPECT_EQ(processTicks(statLine("xray", afterParen("150", "25", ""))), 0u);   // exactly 13
  EXPECT_EQ(processTicks(statLine("xray", afterParen("150", "25", "0"))), 175u);  // 14
  EXPECT_EQ(processTicks("4242 xray S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"), 0u);  // no ")"
  EXPECT_EQ(processTicks(""), 0u);
}

TEST(ProcessTicks, BadAndHugeCountersAddWithWrapAround) {
  EXPECT_EQ(processTicks(statLine("xray", afterParen("-3", "25", "0"))), 25u);
  EXPECT_EQ(processTicks(statLine("xray", afterParen("150", "x", "0"))), 150u);
  EXPECT_EQ(processTicks(statLine("xray", afterParen("99999999999999999999", "0", "0"))), kMax);
  EXPECT_EQ(processTicks(statLine("xray", afterParen("18446744073709551615", "5", "0"))), 4u);
}

TEST(TotalTicks, AddsEveryCounterOfTheAggregateLine) {
  // cpu0 comes first; the aggregate line is the first one starting with "cpu ".
  EXPECT_EQ(totalTicks(kSystemStat), 100u + 7 + 200 + 3000 + 50 + 10);
  EXPECT_EQ(totalTicks("cpu 1 2 3\n"), 6u);                 // any number of counters
  EXPECT_EQ(totalTicks("cpu  5 x -1 6"), 11u);              // last line without a line feed
  EXPECT_EQ(totalTicks("cpu 99999999999999999999 1\n"), 0u);  // 2^64-1 plus 1 wraps
  EXPECT_EQ(totalTicks("cpu\n"), 0u);                        // too short for "cpu "
  EXPECT_EQ(totalTicks("cpu\t1 2\ncpu0 1 2\n"), 0u);
  EXPECT_EQ(totalTicks("intr 5\n cpu 5\n"), 0u);
  EXPECT_EQ(totalTicks(""), 0u);
}

TEST(ProcessorCount, CountsPerProcessorLines) {
  EXPECT_EQ(processorCount(kSystemStat), 2);
  EXPECT_EQ(processorCount("cpu  1 2\ncpu0 1\ncpu1 1\ncpu2 1\ncpu11 1\n"), 4);
  EXPECT_EQ(processorCount("cpu  1 2\ncpux 1\ncpu\n"), 1);  // none: one processor
  EXPECT_EQ(processorCount(""), 1);
}

TEST(CpuTicks, ReadsProcessThenSystemStatistics) {
  TempDir dir;
  const fs::path& root = dir.path;
  fs::create_directories(root / "4242");
  std::ofstream(root / "4242" / "stat") << statLine("xray", afterParen("150", "25", "0 0"));
  // Longer than one read, aggregate line last.
  std::ofstream(root / "stat") << std::string(40000, 'x') + "\n" + kSystemStat;

  TickSample found = cpuTicks("4242", root);
  EXPECT_EQ(found.process, 175u);
  EXPECT_EQ(found.total, 3367u);
  EXPECT_FALSE(found.ended || found.unread);
  std::ofstream(root / "4242" / "stat") << statLine("xray", afterParen("10", "20", "0"));
  EXPECT_EQ(cpuTicks("4242", root).process, 30u);  // read afresh
  TickSample gone = cpuTicks("4243", root);  // the process has exited
  EXPECT_EQ(gone.process, 0u);
  EXPECT_EQ(gone.total, 3367u);
  EXPECT_TRUE(gone.ended);
  EXPECT_FALSE(gone.unread);
  // A system file that can't be read makes the sample say nothing: not a
  // total of 0 (a fall), and not an ended process.
  fs::remove(root / "stat");
  fs::create_directories(root / "stat");
  TickSample unread = cpuTicks("4242", root);
  EXPECT_EQ(unread.total, 0u);
  EXPECT_FALSE(unread.ended);
  ASSERT_TRUE(unread.unread);
  EXPECT_EQ(unread.unread->text, "open " + (root / "stat").string() + ": not a regular file");
}

TEST(CpuTicks, OneFreeDescriptorIsEnoughAndNoneLeavesTheSampleUnread) {
  // The lowest free descriptor number as the limit: none free; one above: one.
  for (int free : {1, 0}) {
    ChildRun run = runInChild([free] {
      const int lowest = ::fcntl(STDOUT_FILENO, F_DUPFD, 0);
      if (lowest < 0) return 2;
      ::close(lowest);
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(lowest + free);
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
      // The test process's statistics (qemu-user makes up the file of the
      // process it runs itself, with a descriptor of its own).
      TickSample parent = cpuTicks(std::to_string(::getppid()));
      if (free == 1) return !parent.unread && parent.total > 0 && !parent.ended ? 0 : 3;
      return parent.unread && parent.unread->err == EMFILE && !parent.ended ? 0 : 4;
    });
    EXPECT_EQ(run.status, 0) << free << " free: " << childEnd(run.status);
  }
}

TEST(CpuTicks, ProcessThatEndsYieldsZero) {
  // A process that exits and is reaped can no longer be read: its ticks drop
  // to 0, which is how a watch notices.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    while (std::clock() < CLOCKS_PER_SEC / 20) {  // 50 ms of processor time
    }
    ::pause();
    ::_exit(0);
  }
  const std::string pid = std::to_string(child);
  TickSample running{};
  for (int i = 0; i < 200 && running.process == 0; ++i) {
    ::usleep(10000);
    running = cpuTicks(pid);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_GT(running.process, 0u);
  EXPECT_GT(running.total, 0u);
  TickSample gone = cpuTicks(pid);
  EXPECT_EQ(gone.process, 0u);
  EXPECT_GE(gone.total, running.total);
  EXPECT_FALSE(running.ended);
  EXPECT_TRUE(gone.ended);
}

TEST(CpuTicks, ProcessThatEndsWithoutTicksIsNoticed) {
  // It ends before using a tick: no drop in ticks shows it, only its state
  // (a zombie until reaped) and then its missing statistics.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  const std::string pid = std::to_string(child);
  TickSample zombie{};
  for (int i = 0; i < 200 && !zombie.ended; ++i) {
    ::usleep(10000);
    zombie = cpuTicks(pid);
  }
  EXPECT_TRUE(zombie.ended);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(cpuTicks(pid).ended);
}
