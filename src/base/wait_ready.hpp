// Waiting on a non-blocking descriptor until a deadline.
#pragma once

#include <chrono>

#include "base/failure.hpp"

// Waits until fd is ready for events (or has an error the next call will
// report). Fails with "i/o timeout" (err ETIMEDOUT) once the deadline has
// passed, or with poll's own failure.
Result<void> waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline);
