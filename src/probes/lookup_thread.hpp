// libcurl looks names up on a thread of its own, and a thread that could not
// start leaves only "getaddrinfo() thread failed to start": the system's
// reason stays out of sight. The link wraps the thread's start
// (--wrap=pthread_create: see CMakeLists.txt) so that a start that failed is
// noted here with its errno. (A lookup that ran out of memory is noted as any
// allocation is: allocation_failures.hpp.)
#pragma once

#include <cstdint>

// The threads that could not be started so far, and the errno the last one
// failed with.
struct ThreadStarts {
  std::uint64_t failed = 0;
  int lastErrno = 0;
};
ThreadStarts threadStarts();
