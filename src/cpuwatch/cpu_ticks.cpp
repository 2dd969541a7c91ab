/*
 * Turns the text of two statistics files into a TickSample. cpuTicks reads the process's file,
 * then the system's; processTicks and totalTicks pick out the counters, which tickCount parses. A
 * malformed counter becomes 0 instead of an error, while a file that can't be read shows in the
 * sample's ended or unread.
 */
#include "cpuwatch/cpu_ticks.hpp"

#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "base/files.hpp"
#include "base/strings.hpp"
#include "inspect/proc_stat.hpp"

std::uint64_t tickCount(std::string_view field) {
  if (!isDigits(field)) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars leaves value at 0 on overflow, so the maximum is returned explicitly.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return ec == std::errc() && end == field.data() + field.size() ? value : 0;
}

std::uint64_t processTicks(std::string_view processStat) {
  std::vector<std::string_view> f = statFields(processStat);
  if (f.size() <= 13) return 0;
  return tickCount(f[11]) + tickCount(f[12]);
}

std::uint64_t totalTicks(std::string_view systemStat) {
  // Empty until the aggregate line is found, so a second such line is skipped even when the first
  // added up to 0.
  std::optional<std::uint64_t> sum;
  forEachPiece(systemStat, '\n', [&](std::string_view line) {
    if (sum || !line.starts_with("cpu ")) return;
    std::vector<std::string_view> f = fields(line);
    sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i) *sum += tickCount(f[i]);
  });
  return sum.value_or(0);
}

int processorCount(std::string_view systemStat) {
  int count = 0;
  forEachPiece(systemStat, '\n', [&](std::string_view line) {
    if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') ++count;
  });
  return count > 0 ? count : 1;
}

TickSample cpuTicks(std::string_view pid, const std::string& procRoot) {
  TickSample sample;
  // Each file is closed before the next is opened.
  Result<std::string> processStat = readFile(procRoot + "/" + std::string(pid) + "/stat");
  if (!processStat) {
    const int err = processStat.error().err;
    sample.ended = err == ENOENT || err == ESRCH;  // reaped: its directory is gone
    if (!sample.ended) sample.unread = processStat.error();
  } else {
    sample.process = processTicks(*processStat);
    sample.ended = hasEnded(*processStat);
  }
  Result<std::string> systemStat = readFile(procRoot + "/stat");
  if (systemStat) {
    sample.total = totalTicks(*systemStat);
  } else if (!sample.unread) {
    // The process file's error, when there is one, is kept: the first reason wins.
    sample.unread = systemStat.error();
  }
  return sample;
}
