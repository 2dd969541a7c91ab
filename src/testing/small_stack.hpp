// Test helper: code run as under a small stack limit (ulimit -s), where
// qemu-user can't give the main thread one (it gives at least 128 KiB).
// Used only by the unit tests.
#pragma once

#include <cstddef>
#include <functional>

// Runs fn on a thread whose stack is stackBytes, with every thread started
// meanwhile (a resolver's, say) given the same size, as a stack limit of
// that size does; fn's result. A stack too small ends the test process
// (SIGSEGV): each test runs in a process of its own under ctest.
bool runsWithinStack(std::size_t stackBytes, const std::function<bool()>& fn);

// False in sanitizer builds, whose frames are several times larger.
bool stackSizesHold();
