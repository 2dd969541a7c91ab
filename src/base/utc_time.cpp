/*
 * Reads the real-time clock and formats seconds as UTC text; a failure comes back in the Result
 * with its errno value.
 */
#include "base/utc_time.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

Result<std::int64_t> realTimeSeconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return systemFailure("clock_gettime", errno);
  return static_cast<std::int64_t>(now.tv_sec);
}

Result<std::string> utcMinuteText(std::int64_t seconds) {
  // time_t may be 32 bits wide on 32-bit ARM.
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max())
    return failure("gmtime: " + errnoText(EOVERFLOW), EOVERFLOW);
  const time_t t = static_cast<time_t>(seconds);
  tm civil{};
  if (::gmtime_r(&t, &civil) == nullptr) return systemFailure("gmtime", errno);
  char text[48];
  // tm_year counts from 1900 and tm_mon from 0; the long long sum keeps a huge year from
  // overflowing int.
  int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d UTC", civil.tm_year + 1900LL, civil.tm_mon + 1,
                        civil.tm_mday, civil.tm_hour, civil.tm_min);
  // Even an eleven-character year makes 27 characters, so n stays below the buffer's 48.
  return std::string(text, static_cast<std::size_t>(n));
}
