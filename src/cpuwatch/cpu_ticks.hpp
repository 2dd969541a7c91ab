// Processor-time counters of one process and of the whole system, read from
// the process file system in kernel clock ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/device.hpp"
#include "base/failure.hpp"

// One sample: the process's user plus system time, and the sum of every
// counter on the system's aggregate "cpu " line. A value that can't be read is 0.
struct TickSample {
  std::uint64_t process = 0;
  std::uint64_t total = 0;
  bool ended = false;  // the process's statistics are gone, or show it ended
  // Why a file could not be read for another reason than the process having
  // gone (no descriptor free, no permission): the sample tells nothing.
  std::optional<Failure> unread;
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

// One sample: reads procRoot/PID/stat and closes it, then procRoot/stat, so
// that one free descriptor is enough. Never fails: a process file that is
// gone gives 0 ticks and ended; any other file that can't be read, unread.
TickSample cpuTicks(std::string_view pid, const std::string& procRoot = std::string(device::kProcRoot));
