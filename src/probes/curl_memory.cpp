/*
 * Gives libcurl allocation functions that forward to the C library and add each failure to one
 * process-wide atomic counter.
 */
#include "probes/curl_memory.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<unsigned long> failures{0};

void* counted(void* allocated, std::size_t size) {
  // Null for size 0 is a permitted answer, not a failure: malloc(0) may return it.
  if (!allocated && size != 0) failures.fetch_add(1, std::memory_order_relaxed);
  return allocated;
}

void* countedMalloc(std::size_t size) { return counted(std::malloc(size), size); }
void* countedRealloc(void* old, std::size_t size) { return counted(std::realloc(old, size), size); }
void* countedCalloc(std::size_t count, std::size_t size) { return counted(std::calloc(count, size), count * size); }
// Even an empty string needs its terminator, so size 1 makes a null result count as a failure.
char* countedStrdup(const char* text) { return static_cast<char*>(counted(::strdup(text), 1)); }

}  // namespace

CURLcode curlGlobalInitCounting(long flags) {
  return curl_global_init_mem(flags, countedMalloc, std::free, countedRealloc, countedStrdup, countedCalloc);
}

unsigned long curlFailedAllocations() { return failures.load(std::memory_order_relaxed); }
