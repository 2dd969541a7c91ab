#include "base/allocation_failures.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<std::uint64_t> failures{0};

}  // namespace

void noteAllocationFailure() { failures.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t allocationFailures() { return failures.load(std::memory_order_relaxed); }

void* mallocNoted(std::size_t size) {
  void* block = std::malloc(size);
  if (!block && size != 0) noteAllocationFailure();
  return block;
}

void* callocNoted(std::size_t count, std::size_t size) {
  void* block = std::calloc(count, size);
  if (!block && count != 0 && size != 0) noteAllocationFailure();
  return block;
}

void* reallocNoted(void* block, std::size_t size) {
  void* moved = std::realloc(block, size);
  if (!moved && size != 0) noteAllocationFailure();
  return moved;
}

char* strdupNoted(const char* text) {
  char* copy = ::strdup(text);
  if (!copy) noteAllocationFailure();
  return copy;
}
