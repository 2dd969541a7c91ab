// libcurl looks names up on a thread of its own, where the system's reasons
// for a failure stay out of sight: a thread that could not start leaves only
// "getaddrinfo() thread failed to start", a lookup that ran out of memory
// "Could not resolve host". The link wraps the two calls (--wrap=pthread_create,
// --wrap=getaddrinfo: see CMakeLists.txt) so that each failure is noted here:
// a thread's start that failed with its errno, a lookup's lack of memory as an
// allocation failure (allocation_failures.hpp).
#pragma once

#include <cstdint>

// The threads that could not be started so far, and the errno the last one
// failed with.
struct ThreadStarts {
  std::uint64_t failed = 0;
  int lastErrno = 0;
};
ThreadStarts threadStarts();
