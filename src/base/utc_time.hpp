// The device's own clock, read as it is (it may be far off: a device without
// a real-time clock starts in 1970), and its text in UTC.
#pragma once

#include <cstdint>
#include <string>

#include "base/failure.hpp"

// Seconds since 1970-01-01 00:00 UTC by the real-time clock.
Result<std::int64_t> realTimeSeconds();

// Seconds since 1970-01-01 00:00 UTC as "YYYY-MM-DD hh:mm UTC".
Result<std::string> utcMinuteText(std::int64_t seconds);
