/*
 * Checks the minute text against fixed instants, among them a leap day and a time before 1970, and
 * the clock against std::time.
 */
#include "base/utc_time.hpp"

#include <gtest/gtest.h>

#include <ctime>

TEST(UtcMinuteText, YearMonthDayHourMinute) {
  struct Case {
    std::int64_t seconds;
    const char* want;
  } cases[] = {
      {0, "1970-01-01 00:00 UTC"},
      {179, "1970-01-01 00:02 UTC"},  // seconds are dropped, not rounded
      {951782400, "2000-02-29 00:00 UTC"},
      {1767225599, "2025-12-31 23:59 UTC"},
      {-60, "1969-12-31 23:59 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(utcMinuteText(c.seconds).value_or("failed"), c.want) << c.seconds;
}

TEST(UtcMinuteText, BeyondThisBuildsTimeIsAFailure) {
  constexpr std::int64_t k2040 = 2208988800;  // 2040-01-01 00:00 UTC
  Result<std::string> got = utcMinuteText(k2040);
  // A 32-bit time_t ends at 2147483647, so 2208988800 has to be refused before the cast could
  // change it.
  if (sizeof(time_t) == 4) {
    EXPECT_FALSE(got);
  } else {
    EXPECT_EQ(got.value_or("failed"), "2040-01-01 00:00 UTC");
  }
}

TEST(RealTimeSeconds, TheClockThatTimeReads) {
  Result<std::int64_t> now = realTimeSeconds();
  ASSERT_TRUE(now) << now.error().text;
  // Five seconds of slack cover the delay between the two reads.
  EXPECT_NEAR(static_cast<double>(*now), static_cast<double>(std::time(nullptr)), 5);
}
