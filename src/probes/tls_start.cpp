/*
 * Starts OpenSSL's general part, then its TLS part, and keeps the outcome for later calls.
 */
#include "probes/tls_start.hpp"

#include <openssl/ssl.h>

#include "base/allocation_failures.hpp"
#include "inspect/openssl_start.hpp"

Result<void> startTls() {
  static const Result<void> started = []() -> Result<void> {
    if (Result<void> general = startOpenSsl(); !general) return general;
    // Taken before the call, so only allocation failures during it count.
    const std::uint64_t mark = allocationFailures();
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1) return {};
    if (allocationFailedSince(mark)) return failure(memoryFailure("openssl: start"));
    return failure("openssl: start failed");
  }();
  return started;
}
