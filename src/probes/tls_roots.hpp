// Root sets for the TLS probes: a certificate pool as an OpenSSL store, and
// the pool the probes trust (the core's bundle, else the system trust store).
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <optional>

#include "inspect/cert_pool.hpp"
#include "base/failure.hpp"

struct X509StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreFree>;

// A new store holding every certificate of pool as a trust anchor (an
// empty pool gives an empty store, which verifies nothing).
X509StorePtr storeFromPool(const CertPool& pool);

// The roots to verify against: bundle when present, else the system trust
// store, whose load failure comes back as the failure.
Result<const CertPool*> trustedRoots(const CertPool* bundle);
