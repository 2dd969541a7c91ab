#include "cpuwatch/cpu_ticks.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "report/files.hpp"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The fields of text separated by runs of white space.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::uint64_t tickCount(std::string_view field) {
  if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return ec == std::errc() && end == field.data() + field.size() ? value : 0;
}

std::uint64_t processTicks(std::string_view processStat) {
  std::size_t paren = processStat.rfind(')');
  if (paren == std::string_view::npos) return 0;
  std::vector<std::string_view> f = fields(processStat.substr(paren + 1));
  if (f.size() <= 13) return 0;
  return tickCount(f[11]) + tickCount(f[12]);
}

std::uint64_t totalTicks(std::string_view systemStat) {
  while (!systemStat.empty()) {
    std::size_t newline = systemStat.find('\n');
    std::string_view line = systemStat.substr(0, newline);
    if (line.starts_with("cpu ")) {
      std::vector<std::string_view> f = fields(line);
      std::uint64_t sum = 0;
      for (std::size_t i = 1; i < f.size(); ++i) sum += tickCount(f[i]);
      return sum;
    }
    if (newline == std::string_view::npos) break;
    systemStat.remove_prefix(newline + 1);
  }
  return 0;
}

int processorCount(std::string_view systemStat) {
  int count = 0;
  while (!systemStat.empty()) {
    std::size_t newline = systemStat.find('\n');
    std::string_view line = systemStat.substr(0, newline);
    if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') ++count;
    if (newline == std::string_view::npos) break;
    systemStat.remove_prefix(newline + 1);
  }
  return count > 0 ? count : 1;
}

TickSample cpuTicks(std::string_view pid, const std::string& procRoot) {
  TickSample sample;
  if (Result<std::string> stat = readFile(procRoot + "/" + std::string(pid) + "/stat")) sample.process = processTicks(*stat);
  if (Result<std::string> stat = readFile(procRoot + "/stat")) sample.total = totalTicks(*stat);
  return sample;
}
