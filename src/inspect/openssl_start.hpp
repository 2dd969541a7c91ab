// OpenSSL for this run: from the program's start every allocation it makes is
// noted when it fails (allocation_failures.hpp); it is started without a
// configuration file and without a clean-up at exit.
#pragma once

#include <cstdint>

#include "base/failure.hpp"

// Starts OpenSSL's general part (what certificates need) on the first call.
// A start that failed stays failed for the run, as OpenSSL does not run its
// start again: a lack of memory when an allocation failed on the way.
Result<void> startOpenSsl();

// True once an allocation inside OpenSSL has failed in this run. OpenSSL runs
// each of its one-time set-ups once, so a set-up that failed then stays
// failed: a later failure of OpenSSL may come from it.
bool openSslMissedMemory();

// Whether a failure that went through OpenSSL is a lack of memory: an
// allocation failed since allocationFailures() gave mark, or OpenSSL missed
// memory earlier in the run.
bool openSslFailureIsMemory(std::uint64_t mark);
