#include "probes/lookup_thread.hpp"

#include <pthread.h>

#include <atomic>

namespace {

std::atomic<std::uint64_t> failedStarts{0};
std::atomic<int> lastStartErrno{0};

}  // namespace

ThreadStarts threadStarts() { return {failedStarts.load(), lastStartErrno.load()}; }

// The linker sends every call of pthread_create from the objects and static
// libraries it links (libcurl's among them) here; __real_pthread_create is
// the system's own.
extern "C" {

int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  const int rc = __real_pthread_create(thread, attr, start, arg);
  if (rc != 0) {
    lastStartErrno.store(rc);
    failedStarts.fetch_add(1);
  }
  return rc;
}

}  // extern "C"
