#include "cpuwatch/cpu_ticks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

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

// The whole content of an open file, read from offset 0 on (the file's own
// position is left alone); absent when a read fails. Files under /proc
// produce fresh content at every read from the start.
std::optional<std::string> readFromStart(int fd) {
  std::string content;
  char buf[16384];
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(content.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buf, static_cast<std::size_t>(n));
    // A short read is the end: these files fill every read until they end.
    if (static_cast<std::size_t>(n) < sizeof buf) return content;
  }
}

// Opens path once it is needed; true when fd is open.
bool ensureOpen(int& fd, const std::string& path) {
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd >= 0;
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

TickFiles::TickFiles(std::string_view pid, const std::string& procRoot)
    : processPath(procRoot + "/" + std::string(pid) + "/stat"), systemPath(procRoot + "/stat") {}

TickFiles::~TickFiles() {
  if (processFd >= 0) ::close(processFd);
  if (systemFd >= 0) ::close(systemFd);
}

TickSample cpuTicks(TickFiles& files) {
  TickSample sample;
  if (ensureOpen(files.processFd, files.processPath))
    if (std::optional<std::string> stat = readFromStart(files.processFd)) sample.process = processTicks(*stat);
  if (ensureOpen(files.systemFd, files.systemPath))
    if (std::optional<std::string> stat = readFromStart(files.systemFd)) sample.total = totalTicks(*stat);
  return sample;
}

TickSample cpuTicks(std::string_view pid, const std::string& procRoot) {
  TickFiles files(pid, procRoot);
  return cpuTicks(files);
}
