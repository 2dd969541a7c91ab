#include "base/allocation_failures.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(LUMO_INTERPOSE_ALLOCATOR)
#include <dlfcn.h>
#endif

namespace {

std::atomic<std::uint64_t> failures{0};

void* noted(void* block, bool failed) {
  if (failed) noteAllocationFailure();
  return block;
}

}  // namespace

void noteAllocationFailure() { failures.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t allocationFailures() { return failures.load(std::memory_order_relaxed); }

void* mallocNoted(std::size_t size) {
  void* block = std::malloc(size);
  return noted(block, !block && size != 0);
}

void* callocNoted(std::size_t count, std::size_t size) {
  void* block = std::calloc(count, size);
  return noted(block, !block && count != 0 && size != 0);
}

void* reallocNoted(void* block, std::size_t size) {
  void* moved = std::realloc(block, size);
  return noted(moved, !moved && size != 0);
}

char* strdupNoted(const char* text) {
  char* copy = ::strdup(text);
  if (!copy) noteAllocationFailure();
  return copy;
}

// Every malloc, calloc and realloc of the process passes through here too,
// so that one that fails inside any library is noted: the C library's own
// among them (its name lookup reads resolv.conf into memory, and then says
// "try again"). In the static release the linker sends the calls here
// (--wrap, see src/base/CMakeLists.txt); in the test build, linked
// dynamically, the program's own definitions take them from every library
// (the C library lets malloc be replaced) and hand each to the next
// definition: an LD_PRELOAD library's, else the C library's. Sanitizer builds
// keep their own allocator.
#if defined(LUMO_WRAP_ALLOCATOR)

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);

void* __wrap_malloc(std::size_t size) {
  void* block = __real_malloc(size);
  return noted(block, !block && size != 0);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  void* block = __real_calloc(count, size);
  return noted(block, !block && count != 0 && size != 0);
}
void* __wrap_realloc(void* block, std::size_t size) {
  void* moved = __real_realloc(block, size);
  return noted(moved, !moved && size != 0);
}
}  // extern "C"

#elif defined(LUMO_INTERPOSE_ALLOCATOR)

extern "C" {
// The C library's own, for the moment when the next definitions are being
// looked up (dlsym may allocate).
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

struct Next {
  std::atomic<void* (*)(std::size_t)> malloc{nullptr};
  std::atomic<void* (*)(std::size_t, std::size_t)> calloc{nullptr};
  std::atomic<void* (*)(void*, std::size_t)> realloc{nullptr};
};
Next next;
thread_local bool lookingUp = false;

// The definition after the program's, looked up on first use.
template <class Fn>
Fn nextDefinition(std::atomic<Fn>& slot, const char* name, Fn whileLookingUp) {
  Fn fn = slot.load(std::memory_order_acquire);
  if (fn) return fn;
  if (lookingUp) return whileLookingUp;
  lookingUp = true;
  fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
  lookingUp = false;
  if (!fn) fn = whileLookingUp;
  slot.store(fn, std::memory_order_release);
  return fn;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) noexcept {
  void* block = nextDefinition(next.malloc, "malloc", __libc_malloc)(size);
  return noted(block, !block && size != 0);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  void* block = nextDefinition(next.calloc, "calloc", __libc_calloc)(count, size);
  return noted(block, !block && count != 0 && size != 0);
}
void* realloc(void* block, std::size_t size) noexcept {
  void* moved = nextDefinition(next.realloc, "realloc", __libc_realloc)(block, size);
  return noted(moved, !moved && size != 0);
}
}  // extern "C"

#endif
