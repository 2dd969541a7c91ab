// The roots the TLS probes verify against: the core's bundle, else the system
// trust store.
#pragma once

#include "base/failure.hpp"
#include "inspect/cert_pool.hpp"

// The roots to verify against: bundle when present, else the system trust
// store, whose load failure comes back as the failure.
Result<const CertPool*> trustedRoots(const CertPool* bundle);
