// Test helper: what a TLS client offers, read from the first handshake
// message it sends to a loopback server, each field as the wire gives it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "testing/loopback_server.hpp"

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

// Reads the ClientHello that arrives on c (from as many records as it
// takes, within 10 s) and parses it.
std::optional<HelloFields> readClientHello(const Conn& c);

}  // namespace testkit
