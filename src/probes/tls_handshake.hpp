// A TLS client handshake over a fresh TCP connection, the DNS-over-TLS probe:
// nothing is sent after the handshake and the connection is closed at once.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "inspect/cert_pool.hpp"
#include "base/failure.hpp"
#include "probes/go_profile.hpp"

struct TlsEndpoint {
  std::string address;     // numeric IPv4 or IPv6 address, no name lookup
  std::string port;        // decimal
  std::string serverName;  // sent as SNI and checked against the certificate
};

// How a handshake ended: the IANA name of the negotiated suite, or why not.
// clockOnly: the chain was refused only because validity periods do not
// contain the device's time, the server's own certificate's among them; all
// else verified and the handshake completed.
struct Handshake {
  Result<std::string> suite;
  bool clockOnly = false;
};

// Connects to endpoint and completes a TLS handshake, all within limit, as
// the profile's Go client would (prepareClientContext): with roots the chain
// and the server name are verified against them; with nullptr they are not,
// but the server's certificates must still be ones that client can use.
Handshake tlsHandshake(const TlsEndpoint& endpoint, const CertPool* roots, std::chrono::milliseconds limit,
                       const GoProfile& profile);

// A cipher suite's IANA name; without one, "0x" and its number in four
// upper-case hex digits.
std::string suiteName(const char* standardName, std::uint16_t id);
