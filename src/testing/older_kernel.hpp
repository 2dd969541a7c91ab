// Test helper: this process (and what it starts) from now on as on a kernel
// older than 5.11, where close_range can't mark descriptors close-on-exec.
// Used only by the unit tests, in a child process of their own.
#pragma once

// Which kernel close_range answers like.
enum class CloseRangeKernel {
  current,        // as it is
  before5_9,      // no close_range at all: ENOSYS
  from5_9to5_10,  // close_range without its CLOEXEC flag: EINVAL for that flag
};

// Installs a seccomp filter that makes close_range answer as on kernel; false
// when none could be installed (qemu-user refuses seccomp filters).
bool actLikeKernel(CloseRangeKernel kernel);

// A name for test messages.
const char* kernelName(CloseRangeKernel kernel);
