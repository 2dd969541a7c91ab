/*
 * Routes OpenSSL's memory calls through malloc, realloc and free, so that a failed allocation
 * leaves two traces: a flag kept here for the rest of the run and a note in the program's own
 * failure count. The start and openSslFailureIsMemory compare that count with an earlier mark to
 * tell a lack of memory from other errors.
 */
#include "inspect/openssl_start.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>

#include "base/allocation_failures.hpp"

namespace {

std::atomic<bool> missedMemory{false};

void noteOpenSslFailure() {
  missedMemory.store(true, std::memory_order_relaxed);
  noteAllocationFailure();
}

void* cryptoMalloc(std::size_t size, const char*, int) {
  void* block = std::malloc(size);
  // For size 0 malloc may return null without having failed, so that case isn't noted.
  if (!block && size != 0) noteOpenSslFailure();
  return block;
}

void* cryptoRealloc(void* block, std::size_t size, const char*, int) {
  void* moved = std::realloc(block, size);
  // After a real failure the old block stays valid and still belongs to the caller.
  if (!moved && size != 0) noteOpenSslFailure();
  return moved;
}

void cryptoFree(void* block, const char*, int) { std::free(block); }

// OpenSSL takes other allocation functions only before its first allocation:
// set before main, when nothing has called it yet.
[[maybe_unused]] const bool allocatorSet = CRYPTO_set_mem_functions(cryptoMalloc, cryptoRealloc, cryptoFree) == 1;

}  // namespace

Result<void> startOpenSsl() {
  static const Result<void> started = []() -> Result<void> {
    const std::uint64_t mark = allocationFailures();
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1) return {};
    if (allocationFailedSince(mark)) return failure(memoryFailure("openssl: start"));
    return failure("openssl: start failed");
  }();
  return started;
}

bool openSslMissedMemory() { return missedMemory.load(std::memory_order_relaxed); }

bool openSslFailureIsMemory(std::uint64_t mark) { return allocationFailedSince(mark) || openSslMissedMemory(); }
