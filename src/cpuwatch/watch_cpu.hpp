// The CPU watch mode: the core's processor share each second, then a verdict.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cpuwatch/cpu_ticks.hpp"

// "\r", 60 spaces, "\r": clears the progress line and returns to its start.
inline constexpr std::string_view kBlankLine = "\r                                                            \r";
static_assert(kBlankLine.size() == 62);

// Runs the watch; args is the whole argument list (args[2], if present, is the
// duration). SIGINT or SIGTERM ends it early, with the summary of the
// seconds measured so far.
void watchCPU(const std::vector<std::string>& args);

// Seconds to watch: args[2] when it is an optionally signed decimal integer
// (nothing else around it) from 3 to 600, else 60.
int watchDuration(const std::vector<std::string>& args);

// One "#" per two percent, rounded, from none up to 50.
std::string bar(double percent);

// True when the measurement is no longer the core's: it has ended (current
// could not read it, or shows it dead), either counter went down (the core
// restarted), or the system total fell.
bool countersFell(const TickSample& previous, const TickSample& current);

// The core's share between two samples in percent of one processor:
// processors x (process difference / total difference) x 100; 0 when the total did not move.
double sharePercent(const TickSample& previous, const TickSample& current, int processors);

// The progress line of one second, written over the previous one: "\r  %3.0f%%  %-50s".
std::string progressLine(double percent);

// The text that ends the watch when the counters fell: the progress line
// blanked, then the restart line.
std::string restartText();

// Peak percentage and the number of seconds above 25 percent so far.
struct WatchTally {
  double peak = 0;
  int busySeconds = 0;
};
void tallySecond(WatchTally& tally, double percent);

// The text after the last second: the progress line blanked, the peak, the
// busy seconds out of duration and the verdict lines.
std::string watchSummary(const WatchTally& tally, int duration);
