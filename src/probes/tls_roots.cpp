#include "probes/tls_roots.hpp"

#include <openssl/err.h>

#include "inspect/trust_store.hpp"

X509StorePtr storeFromPool(const CertPool& pool) {
  X509StorePtr store(X509_STORE_new());
  if (!store) return store;
  // Every certificate of the pool is an anchor, whether self-signed or not.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  for (const std::string& der : pool.der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) continue;
    X509_STORE_add_cert(store.get(), cert);  // takes its own reference
    X509_free(cert);
  }
  ERR_clear_error();
  return store;
}

Result<const CertPool*> trustedRoots(const CertPool* bundle) {
  if (bundle) return bundle;
  const Result<CertPool>& system = systemTrustStore();
  if (!system) return failure(system.error());
  return &*system;
}
