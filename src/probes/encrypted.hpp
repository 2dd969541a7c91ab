// Report section: reachability of the encrypted resolver over DoH and DoT.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "inspect/cert_pool.hpp"
#include "probes/go_profile.hpp"
#include "probes/tls_handshake.hpp"

void encrypted();

// The DoT lines of the resolver at dot, trusting pool (nullptr: the system
// trust store), each handshake the profile's Go client's: the verified
// handshake's line and, when it failed for another reason than a lack of
// memory, the unverified handshake's.
void dotProbe(const TlsEndpoint& dot, const CertPool* pool, const GoProfile& profile);

// The line of the unverified DoT handshake, made after the verified one
// failed: the connection works, so the roots are missing or, when the
// verified one failed only on certificate validity times (clockOnly), the
// device's clock (deviceTime, "YYYY-MM-DD hh:mm UTC") is to blame; or the
// connection itself can't be made. A lack of memory is only that.
std::string unverifiedDotLine(const Result<std::string>& unverified, bool clockOnly, std::string_view deviceTime);
