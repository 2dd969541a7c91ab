// Test helper: a process whose memory runs out, as under the operator's
// `ulimit -v`. Used only by the unit tests, in a child process of their own.
#pragma once

#include <cstddef>

// Lets this process's address space grow by no more than bytes from now on;
// false when that could not be set. qemu-user takes the call but does not
// apply it to the program it runs.
bool limitAddressSpaceGrowth(std::size_t bytes);
