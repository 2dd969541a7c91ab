/*
 * Checks the watch's parts on made-up samples, without a running process or any waiting: parsing
 * the duration, the share, the texts and the verdict thresholds. The last test drives watchSecond
 * and watchEnd in the order watchCPU does: the first sample becomes previous, later ones are
 * passed in turn, and the end text is asked for only if no restart was seen. Samples are brace
 * lists of process ticks, total ticks, ended and unread.
 */
#include "cpuwatch/watch_cpu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Spelled out instead of taken from kBlankLine, so that a change to that constant makes these
// tests fail.
const std::string kBlank = "\r" + std::string(60, ' ') + "\r";

}  // namespace

// A value out of range gives the default, not the nearest limit: 2 and 601 both end as 60. Only
// args[2] counts, so the extra "99" changes nothing.
TEST(WatchDuration, AcceptsSignedDecimalsFromThreeToSixHundred) {
  struct Case {
    std::vector<std::string> args;
    int want;
  } cases[] = {
      {{"lumo-diag", "cpu"}, 60},
      {{"lumo-diag", "cpu", "3"}, 3},
      {{"lumo-diag", "cpu", "600"}, 600},
      {{"lumo-diag", "cpu", "+5"}, 5},
      {{"lumo-diag", "cpu", "0010"}, 10},
      {{"lumo-diag", "cpu", "10", "99"}, 10},
      {{"lumo-diag", "cpu", "2"}, 60},
      {{"lumo-diag", "cpu", "601"}, 60},
      {{"lumo-diag", "cpu", "abc"}, 60},
      {{"lumo-diag", "cpu", "-5"}, 60},
      {{"lumo-diag", "cpu", "10 "}, 60},
      {{"lumo-diag", "cpu", " 10"}, 60},
      {{"lumo-diag", "cpu", "+"}, 60},
      {{"lumo-diag", "cpu", "+-5"}, 60},
      {{"lumo-diag", "cpu", ""}, 60},
      {{"lumo-diag", "cpu", "5.0"}, 60},
      {{"lumo-diag", "cpu", "0x10"}, 60},
      {{"lumo-diag", "cpu", "18446744073709551621"}, 60},  // 2^64 + 5 must not wrap to 5
      {{"lumo-diag", "cpu", "-18446744073709551611"}, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(watchDuration(c.args), c.want) << '"' << c.args.back() << '"';
}

// bar halves the percentage, adds 0.5 and drops the fraction: 2.9 gives 1.95 and one mark, 3 gives
// 2.0 and two. Not-a-number fails the n >= 0 test and so gives none.
TEST(Bar, OneMarkPerTwoPercentClampedToFifty) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double percent;
    std::size_t want;
  } cases[] = {
      {0, 0},    {0.9, 0},  {1, 1},     {2, 1},      {2.9, 1},     {3, 2},     {50, 25},
      {98.9, 49}, {99, 50}, {100, 50},  {250, 50},   {-0.9, 0},    {-5, 0},    {-250, 0},
      // Far outside int's range: clamped before any conversion.
      {1e300, 50}, {-1e300, 0}, {kInf, 50}, {-kInf, 0}, {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(bar(c.percent), std::string(c.want, '#')) << c.percent;
}

TEST(SharePercent, ScalesByProcessorsAndNeedsTotalMovement) {
  // Two processors, the core using one of them fully: 100, not 50.
  EXPECT_DOUBLE_EQ(sharePercent({1000, 50000}, {1100, 50200}, 2), 100);
  // 200 of 200 ticks on two processors: both are fully used, so a share can exceed 100.
  EXPECT_DOUBLE_EQ(sharePercent({1000, 50000}, {1200, 50200}, 2), 200);
  EXPECT_DOUBLE_EQ(sharePercent({1000, 50000}, {1030, 50100}, 1), 30);
  EXPECT_DOUBLE_EQ(sharePercent({1000, 50000}, {1000, 50200}, 4), 0);
  // Without the check on the total this would divide 30 by zero.
  EXPECT_DOUBLE_EQ(sharePercent({1000, 50000}, {1030, 50000}, 2), 0);  // total did not move
}

// Equal counters are no fall: an idle process keeps its ticks from one second to the next.
TEST(CountersFell, EitherCounterGoingDown) {
  EXPECT_FALSE(countersFell({10, 100}, {10, 100}));
  EXPECT_FALSE(countersFell({10, 100}, {11, 300}));
  EXPECT_TRUE(countersFell({10, 100}, {0, 300}));  // the process is gone
  EXPECT_TRUE(countersFell({10, 100}, {9, 300}));  // a new process with fewer ticks
  EXPECT_TRUE(countersFell({10, 100}, {11, 99}));
  EXPECT_FALSE(countersFell({0, 100}, {0, 300}));
  // Process ticks stay at 0 and the total rises, so only the ended flag tells this from the case
  // before.
  EXPECT_TRUE(countersFell({0, 100}, {0, 300, true}));  // a core that never ran and ended
}

// The bar is padded to 50 columns, so a short one also wipes out the marks of a longer one printed
// before it.
TEST(ProgressLine, RewritesTheLineInPlace) {
  EXPECT_EQ(progressLine(0), "\r    0%  " + std::string(50, ' '));
  EXPECT_EQ(progressLine(100), "\r  100%  " + std::string(50, '#'));
  EXPECT_EQ(progressLine(2.5), "\r    2%  #" + std::string(49, ' '));  // a tie rounds to even
  // The bar rounds separately from the number: 7.5 x 0.5 + 0.5 = 4.25 gives four marks.
  EXPECT_EQ(progressLine(7.5), "\r    8%  ####" + std::string(46, ' '));
  // Three is a minimum width: a fourth digit is kept and shifts the bar one column right.
  EXPECT_EQ(progressLine(1234.4), "\r  1234%  " + std::string(50, '#'));
}

// The verdict compares the unrounded peak, while the text shows it rounded: 85 and 85.01 both
// print as 85% but lead to different verdicts.
TEST(WatchSummary, PeakBusySecondsAndVerdict) {
  const std::string idle =
      "Ölçüm boyunca tünelden kayda değer bir şey geçmedi.\n"
      "Hız testi bu cihazın arkasındaki bir makineden ve tünel\n"
      "açıkken yapılmalı; yoksa ölçülecek bir şey yok.\n";
  const std::string full =
      "İşlemci doluyor. Gördüğün hız bu cihazın hızıdır —\n"
      "ayarla değişmez, ancak daha az iş yaptırarak değişir.\n";
  const std::string heavy =
      "İşlemci ağır yük altında ama dolmuyor. Sınır kısmen\n"
      "burada, kısmen başka yerde — bağlantı ya da sunucu.\n";
  const std::string easy =
      "Trafik geçti ama işlemci rahat. Sınır bu cihazda değil:\n"
      "bağlantıya, sunucuya ya da tek akışın penceresine bak.\n";
  struct Case {
    std::vector<double> seconds;
    const char* peak;
    int busy;
    // A reference, so the verdict strings have to be declared before cases and outlive it.
    const std::string& verdict;
  } cases[] = {
      {{0, 0, 0}, "0", 0, idle},
      {{25, 25, 10}, "25", 0, idle},  // exactly 25 is not busy
      {{25.01, 3, 3}, "25", 1, easy},
      {{50, 30, 0}, "50", 2, easy},  // a peak of exactly 50 is not heavy
      {{50.01, 30}, "50", 2, heavy},
      {{85, 30}, "85", 2, heavy},  // a peak of exactly 85 is not full
      {{85.01, 10}, "85", 1, full},
      {{10, 96.4, 120, 40}, "120", 3, full},
  };
  for (const Case& c : cases) {
    WatchTally tally;
    for (double percent : c.seconds) tallySecond(tally, percent);
    // One share stands for one second, so the length of the list is the duration.
    int duration = static_cast<int>(c.seconds.size());
    EXPECT_EQ(watchSummary(tally, duration), kBlank + "en yoğun saniye: " + c.peak +
                                                 "% (bir işlemcinin yüzdesi)\nyük altında geçen: " +
                                                 std::to_string(c.busy) + "/" + std::to_string(duration) +
                                                 " saniye\n\n" + c.verdict)
        << c.peak;
  }
  // No busy second: the idle verdict whatever the peak.
  EXPECT_EQ(watchSummary({.peak = 97, .busySeconds = 0}, 60),
            kBlank + "en yoğun saniye: 97% (bir işlemcinin yüzdesi)\nyük altında geçen: 0/60 saniye\n\n" + idle);
}

// A progress line ends without a line feed, so whatever follows starts on the same row and has to
// clear it.
TEST(RestartText, BlanksTheProgressLineFirst) {
  EXPECT_EQ(restartText(), kBlank + "çekirdek ölçüm sırasında yeniden başladı; ölçüm geçersiz.\n");
}

TEST(WatchSecond, ASampleThatCannotBeReadIsNeitherZeroNorARestart) {
  const Failure noDescriptor{"open /proc/stat: too many open files", EMFILE};
  // Its counters are 0: measured like a real sample after {50, 100}, it would pass for a restart.
  const TickSample unread{0, 0, false, noDescriptor};
  // Each sample in turn after the first, on one processor; what each second
  // prints ("" for nothing, "restart", or the share), then the summary's
  // peak, busy and counted seconds, or "" when the watch ended at a restart.
  struct Case {
    const char* name;
    std::vector<TickSample> samples;
    // One entry for each sample after the first, which is only the starting point.
    std::vector<std::string> printed;
    std::string end;
  } cases[] = {
      {"every sample read", {{0, 0}, {50, 100}, {80, 200}}, {"50", "30"}, "50 2/2"},
      {"the second in between unread: the next measured from the last read",
       {{0, 0}, {50, 100}, unread, {150, 300}},
       {"50", "", "50"},
       "50 2/2"},
      {"the first sample unread: the first read is where measuring starts",
       {unread, {10, 100}, {60, 200}},
       {"", "50"},
       "50 1/1"},
      {"none read", {unread, unread, unread}, {"", ""}, "HATA"},
      {"an ended core restarts the count, read or not",
       {{10, 100}, unread, {0, 300, true, noDescriptor}},
       {"", "restart"},
       ""},
      {"counters that fell across an unread second", {{10, 100}, unread, {5, 300}}, {"", "restart"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchState state;
    state.previous = c.samples.front();
    // Done as in watchCPU: watchSecond fills unread only while it is empty, so the first sample's
    // reason must be stored here to be the one reported.
    state.unread = state.previous.unread;
    std::vector<std::string> printed;
    for (std::size_t i = 1; i < c.samples.size() && !state.restarted; ++i) {
      // With one processor the share is process ticks over total ticks: from {50, 100} to {150,
      // 300}, across the unread second, it is 100 of 200, or 50.
      const std::string text = watchSecond(state, c.samples[i], 1);
      // A progress line is reduced to its number: stoi skips the padding and stops at the "%".
      if (text.empty()) printed.push_back("");
      else if (text == restartText()) printed.push_back("restart");
      else printed.push_back(std::to_string(std::stoi(text.substr(1))));  // "\r  NN%  ###..."
    }
    EXPECT_EQ(printed, c.printed);
    if (state.restarted) {
      // A restart leaves no summary to compare, so the case must not expect one.
      EXPECT_EQ(c.end, "");
      continue;
    }
    const std::string end = watchEnd(state);
    if (c.end == "HATA") {
      // With no second counted there is no peak or verdict, just the stored reason.
      EXPECT_EQ(end, kBlank + "HATA open /proc/stat: too many open files\n");
    } else {
      EXPECT_EQ(end, watchSummary(state.tally, state.tally.counted));
      // The line before takes the tally as given, so its values are checked here: three seconds
      // with one unread must count as 2.
      EXPECT_EQ(std::to_string(static_cast<int>(state.tally.peak)) + " " + std::to_string(state.tally.busySeconds) + "/" +
                    std::to_string(state.tally.counted),
                c.end);
    }
  }
}
