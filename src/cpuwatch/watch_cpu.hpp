// The CPU watch mode: the core's processor share each second, then a verdict.
#pragma once

#include <optional>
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

// Peak percentage, the number of seconds above 25 percent and of seconds
// counted so far.
struct WatchTally {
  double peak = 0;
  int busySeconds = 0;
  int counted = 0;
};
void tallySecond(WatchTally& tally, double percent);

// The text after the last second: the progress line blanked, the peak, the
// busy seconds out of duration and the verdict lines.
std::string watchSummary(const WatchTally& tally, int duration);

// A watch under way: the last sample read, the seconds counted, why a sample
// could not be read (the first time one was not), and whether the counters
// fell.
struct WatchState {
  TickSample previous;
  WatchTally tally;
  std::optional<Failure> unread;
  bool restarted = false;
};

// One second of the watch, from its sample: the text to print for it. A
// sample that could not be read is not counted, neither as a share of 0 nor
// as a restart: nothing is printed, and the next second is measured from the
// last sample read (a share of the time between the two). Counters that fell
// (countersFell) give the restart text and end the watch (restarted); any
// other second its progress line, counted in the tally.
std::string watchSecond(WatchState& state, const TickSample& current, int processors);

// The text after the seconds watched: the summary of the seconds counted
// (all of them, unless a sample could not be read or the watch was stopped
// early); when none was counted, the progress line blanked, then, when a
// sample could not be read, a HATA line with the reason.
std::string watchEnd(const WatchState& state);
