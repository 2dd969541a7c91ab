/*
 * Picks the roots for verification; a given bundle wins, even an empty one.
 */
#include "probes/tls_roots.hpp"

#include "inspect/trust_store.hpp"

Result<const CertPool*> trustedRoots(const CertPool* bundle) {
  if (bundle) return bundle;
  const Result<CertPool>& system = systemTrustStore();
  if (!system) return failure(system.error());
  return &*system;
}
