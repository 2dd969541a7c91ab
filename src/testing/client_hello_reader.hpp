// Test helper: the ClientHello a client sends to a loopback server.
#pragma once

#include <optional>

#include "testing/client_hello_fields.hpp"
#include "testing/loopback_server.hpp"

namespace testkit {

// Reads the ClientHello that arrives on c (from as many records as it
// takes, within 10 s) and parses it.
std::optional<HelloFields> readClientHello(const Conn& c);

}  // namespace testkit
