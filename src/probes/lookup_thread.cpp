#include "probes/lookup_thread.hpp"

#include <netdb.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "base/allocation_failures.hpp"

namespace {

std::atomic<std::uint64_t> failedStarts{0};
std::atomic<int> lastStartErrno{0};

}  // namespace

ThreadStarts threadStarts() { return {failedStarts.load(), lastStartErrno.load()}; }

// The linker sends every call of the wrapped functions from the objects and
// static libraries it links (libcurl's among them) here; __real_* are the
// system's own.
extern "C" {

int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int __real_getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found);

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  const int rc = __real_pthread_create(thread, attr, start, arg);
  if (rc != 0) {
    lastStartErrno.store(rc);
    failedStarts.fetch_add(1);
  }
  return rc;
}

// A lookup ran out of memory when it says so, or when the C library's own
// allocation failed on the way (malloc leaves ENOMEM in errno, which starts
// at 0 here).
int __wrap_getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found) {
  errno = 0;
  const int rc = __real_getaddrinfo(node, service, hints, found);
  if (rc == EAI_MEMORY || (rc != 0 && errno == ENOMEM)) noteAllocationFailure();
  return rc;
}

}  // extern "C"
