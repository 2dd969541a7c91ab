// Test helper: what a TLS client offers, read from its ClientHello, each
// field as the wire gives it. Needs nothing but the standard library (the
// end-to-end tests' hello_capture builds it alone).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace testkit {

// Lists of 16-bit values in hex, comma-separated ("1301,1302"); key shares
// as "group:length"; ALPN protocols by name.
struct HelloFields {
  std::size_t bytes = 0;  // the handshake message, its 4-byte header included
  std::string versions, suites, groups, sigalgs, keyShares, alpn, serverName, extensions;
};

// The fields of a ClientHello handshake message (header included); nothing
// when it is not one or does not parse.
std::optional<HelloFields> parseClientHello(const std::string& message);

// The fields as one line: "hello bytes=WIRE message=N versions=0304,0303
// suites=... groups=... sigalgs=... keyshares=001d:32,... alpn=... sni=...
// extensions=..." (WIRE: the bytes on the wire, record headers included).
std::string helloLine(const HelloFields& hello, std::size_t wireBytes);

}  // namespace testkit
