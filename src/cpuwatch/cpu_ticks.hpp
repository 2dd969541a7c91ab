// Processor-time counters of one process and of the whole system, read from
// the process file system in kernel clock ticks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/device.hpp"
#include "base/unique_fd.hpp"

// One sample: the process's user plus system time, and the sum of every
// counter on the system's aggregate "cpu " line. A value that can't be read is 0.
struct TickSample {
  std::uint64_t process = 0;
  std::uint64_t total = 0;
  bool ended = false;  // the process's statistics can't be read, or show it ended
};

// A counter field: all decimal digits, else 0; too large for 64 bits: 2^64-1.
std::uint64_t tickCount(std::string_view field);

// User plus system time (fields 11 and 12 after the last ")") of a
// /proc/PID/stat content, added with wrap-around; 0 with 13 fields or fewer.
std::uint64_t processTicks(std::string_view processStat);

// The wrapping sum of all counters on the first "cpu " line of a /proc/stat
// content; 0 when there is no such line.
std::uint64_t totalTicks(std::string_view systemStat);

// The number of per-processor lines ("cpu" and a digit) of a /proc/stat
// content: the processors the aggregate line counts for; 1 when there are none.
int processorCount(std::string_view systemStat);

// The two statistics files of one process, opened once and read again from
// their start at every sample, so a watch does not reopen them every second.
// A file that could not be opened is tried again at the next sample; the
// process file, once open, stays bound to that process even if its id is reused.
struct TickFiles {
  std::string processPath, systemPath;
  UniqueFd process, system;
};
TickFiles tickFiles(std::string_view pid, const std::string& procRoot = std::string(device::kProcRoot));

// Reads the process file, then the system file; never fails: an unreadable
// process file (the process has gone) gives 0 ticks and ended.
TickSample cpuTicks(TickFiles& files);

// One sample of procRoot/PID/stat and procRoot/stat.
TickSample cpuTicks(std::string_view pid, const std::string& procRoot = std::string(device::kProcRoot));
