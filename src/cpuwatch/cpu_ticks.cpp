#include "cpuwatch/cpu_ticks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "base/strings.hpp"
#include "inspect/proc_stat.hpp"

namespace {

// The whole content of an open file, read from offset 0 on (the file's own
// position is left alone); absent when a read fails. Files under /proc
// produce fresh content at every read from the start.
std::optional<std::string> readFromStart(int fd) {
  constexpr std::size_t kChunk = 16384;  // read straight into the string: the stack may be small
  std::string content;
  for (;;) {
    const std::size_t have = content.size();
    content.resize(have + kChunk);
    ssize_t n = ::pread(fd, content.data() + have, kChunk, static_cast<off_t>(have));
    content.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // A short read is the end: these files fill every read until they end.
    if (static_cast<std::size_t>(n) < kChunk) return content;
  }
}

// Opens path once it is needed; true when fd is open.
bool ensureOpen(UniqueFd& fd, const std::string& path) {
  if (!fd.valid()) fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.valid();
}

}  // namespace

std::uint64_t tickCount(std::string_view field) {
  if (!isDigits(field)) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return ec == std::errc() && end == field.data() + field.size() ? value : 0;
}

std::uint64_t processTicks(std::string_view processStat) {
  std::vector<std::string_view> f = statFields(processStat);
  if (f.size() <= 13) return 0;
  return tickCount(f[11]) + tickCount(f[12]);
}

std::uint64_t totalTicks(std::string_view systemStat) {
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

TickFiles tickFiles(std::string_view pid, const std::string& procRoot) {
  return {procRoot + "/" + std::string(pid) + "/stat", procRoot + "/stat", {}, {}};
}

TickSample cpuTicks(TickFiles& files) {
  TickSample sample;
  sample.ended = true;
  if (ensureOpen(files.process, files.processPath)) {
    if (std::optional<std::string> stat = readFromStart(files.process.get())) {
      sample.process = processTicks(*stat);
      sample.ended = hasEnded(*stat);
    }
  }
  if (ensureOpen(files.system, files.systemPath))
    if (std::optional<std::string> stat = readFromStart(files.system.get())) sample.total = totalTicks(*stat);
  return sample;
}

TickSample cpuTicks(std::string_view pid, const std::string& procRoot) {
  TickFiles files = tickFiles(pid, procRoot);
  return cpuTicks(files);
}
