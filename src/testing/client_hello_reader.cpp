/*
 * Gathers raw bytes from the connection, strips the TLS record headers and hands the joined
 * handshake message to parseClientHello once it is whole. The connection must be a plain one (no
 * ssl), since the record headers are read here.
 */
#include "testing/client_hello_reader.hpp"

#include <chrono>
#include <string>

namespace testkit {

std::optional<HelloFields> readClientHello(const Conn& c) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::string wire, message;
  char buf[4096];
  for (;;) {
    // Whole records first, their bodies joined into the handshake message.
    while (wire.size() >= 5) {
      const std::size_t length = static_cast<unsigned char>(wire[3]) << 8 | static_cast<unsigned char>(wire[4]);
      if (wire[0] != 22) return std::nullopt;
      if (wire.size() < 5 + length) break;
      message += wire.substr(5, length);
      wire.erase(0, 5 + length);
    }
    if (message.size() >= 4) {
      // The three length bytes don't count the four-byte header itself: 01 00 02 00 wants 4 + 512
      // = 516 bytes.
      const std::size_t want = 4 + (static_cast<unsigned char>(message[1]) << 16 |
                                    static_cast<unsigned char>(message[2]) << 8 | static_cast<unsigned char>(message[3]));
      if (message.size() >= want) return parseClientHello(message.substr(0, want));
    }
    const long got = readSome(c, buf, sizeof buf, deadline);
    if (got <= 0) return std::nullopt;
    wire.append(buf, static_cast<std::size_t>(got));
  }
}

}  // namespace testkit
