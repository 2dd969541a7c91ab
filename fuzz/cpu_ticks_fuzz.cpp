// Process and system statistics parsing (/proc/PID/stat, /proc/stat).
// Properties: each pure function agrees with an independent reading written
// with a string stream (tickCount: digits only, saturating; processTicks:
// fields 11 and 12 after the last ")", at least 14 fields; totalTicks: the
// first "cpu " line; processorCount: "cpu" and a digit, at least 1); what
// comes before the last ")" of a stat line does not matter; and a well-formed
// stat line whose command name is the fuzz input (any bytes, ")" and line
// feeds included) gives back the user and system times written into it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cpuwatch/cpu_ticks.hpp"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t refTickCount(const std::string& field) {
  if (field.empty()) return 0;
  std::uint64_t v = 0;
  bool over = false;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    if (!over && (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, static_cast<unsigned>(c - '0'), &v)))
      over = true;
  }
  return over ? kMax : v;
}

// Fields split by the C locale's white space, as operator>> does.
std::vector<std::string> refFields(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

std::uint64_t refProcessTicks(const std::string& stat) {
  std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::vector<std::string> f = refFields(stat.substr(paren + 1));
  if (f.size() < 14) return 0;
  return refTickCount(f[11]) + refTickCount(f[12]);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) out.push_back(line);
  return out;
}

std::uint64_t refTotalTicks(const std::string& stat) {
  for (const std::string& line : lines(stat)) {
    if (line.rfind("cpu ", 0) != 0) continue;
    std::vector<std::string> f = refFields(line);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i) sum += refTickCount(f[i]);
    return sum;
  }
  return 0;
}

int refProcessorCount(const std::string& stat) {
  int n = 0;
  for (const std::string& line : lines(stat))
    if (line.size() > 3 && line.rfind("cpu", 0) == 0 && line[3] >= '0' && line[3] <= '9') ++n;
  return n > 0 ? n : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);

  if (tickCount(in) != refTickCount(in)) __builtin_trap();
  if (processTicks(in) != refProcessTicks(in)) __builtin_trap();
  if (in.find(')') != std::string::npos && processTicks("1 (x) " + in) != processTicks(in)) __builtin_trap();
  if (totalTicks(in) != refTotalTicks(in)) __builtin_trap();
  int cpus = processorCount(in);
  if (cpus < 1 || cpus != refProcessorCount(in)) __builtin_trap();

  if (size >= 16) {
    std::uint64_t utime, stime;
    std::memcpy(&utime, data, 8);
    std::memcpy(&stime, data + 8, 8);
    std::string comm = in.substr(16);
    std::string line = "4242 (" + comm + ") R 1 4242 4242 0 -1 4194560 917 0 3 0 " + std::to_string(utime) + " " +
                       std::to_string(stime) + " 0 0 20 0 1 0 5000 1000 200\n";
    if (processTicks(line) != utime + stime) __builtin_trap();
    // The aggregate line first, then lines that do not count.
    std::string system = "cpu  " + std::to_string(utime) + " 0 " + std::to_string(stime) + " 7\ncpu0 1 2 3\ncpu 99\n";
    if (totalTicks(system) != utime + stime + 7 || processorCount(system) != 1) __builtin_trap();
  }
  return 0;
}
