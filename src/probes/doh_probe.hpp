// The DNS-over-HTTPS probe: one JSON-form query, answered by a status line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/device.hpp"
#include "base/failure.hpp"
#include "inspect/cert_pool.hpp"
#include "probes/go_profile.hpp"

struct DohLimits {
  std::chrono::milliseconds overall = device::kDohLimit;             // resolution, connections, redirects, the whole body
  std::chrono::milliseconds tlsHandshake = device::kDohHandshakeLimit;  // each TLS handshake, without a bundle only
  int maxRedirects = device::kDohMaxRedirects;                       // one more redirect is a failure
  std::string connectTo;  // tests: "HOST:PORT:ADDRESS:PORT", HOST:PORT reached at ADDRESS:PORT; empty: as named
};

// GETs baseUrl + "?name=" + the probe name + "&type=A" with "Accept:
// application/dns-json", following redirects and discarding the body as it
// streams, each TLS connection as the profile's Go client makes it. With a
// bundle: only its certificates are trusted, no proxy, HTTP/1.1 only, no
// ALPN. Without: the system trust store, for each request the proxy the core
// would take (proxyFor), HTTP/2 offered where the profile's default
// transport offers it, each TLS handshake limited. No TLS key is logged, no
// TLS session resumed. The final response's status text ("200 OK"), also
// when its body could not be read; a failure when no final response came.
Result<std::string> dohStatus(std::string_view baseUrl, const CertPool* bundle, const GoProfile& profile,
                              const DohLimits& limits = {});

// A failed system call behind a failed transfer: its name ("socket",
// "connect"; empty when only the reason is known) and its errno (0: none).
struct SystemCause {
  std::string_view call;
  int err = 0;
};

// text followed by the system's reason as the core names it (": connect:
// network is unreachable"); text as it is when there is no cause or text
// already gives its reason (libcurl's "Connection refused", say).
std::string withSystemReason(std::string_view text, const SystemCause& cause);

// The report line for a probe's outcome, without the line feed.
std::string dohLine(std::string_view label, const Result<std::string>& status);

// Runs the probe with the built-in limits and prints its line.
void dohProbe(std::string_view label, std::string_view baseUrl, const CertPool* bundle, const GoProfile& profile);
