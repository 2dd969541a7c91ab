// A TLS listener for the end-to-end tests that only reads what a client
// offers, run inside the device sandbox:
//   hello_capture ADDRESS PORT LOG
// For each connection it reads the ClientHello, writes one line to LOG,
//   hello bytes=N message=N versions=0304,0303 suites=1302,... groups=001d,...
//         sigalgs=0403,... keyshares=001d:32,... alpn=h2,http/1.1 sni=NAME
//         extensions=0000,000b,...
// (numbers as the wire gives them, in hex; "bytes" is the handshake message
// with its record headers, "message" the message alone, its own four-byte
// header included) and closes the connection without an answer.
// Writes "listening" first; exits after 8 connections or 60 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Reads exactly n bytes before the deadline; false on end, error or time-out.
bool readExactly(int fd, std::uint8_t* out, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return false;
    const ssize_t got = ::read(fd, out, n);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// The handshake message a client sends first, from as many records as it
// takes; its size on the wire (record headers included) in wire.
bool readClientHello(int fd, Bytes& message, std::size_t& wire) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  wire = 0;
  for (;;) {
    std::uint8_t header[5];
    if (!readExactly(fd, header, 5, deadline) || header[0] != 22) return false;
    const std::size_t length = header[3] << 8 | header[4];
    const std::size_t at = message.size();
    message.resize(at + length);
    if (!readExactly(fd, message.data() + at, length, deadline)) return false;
    wire += 5 + length;
    if (message.size() >= 4) {
      const std::size_t want = 4 + (message[1] << 16 | message[2] << 8 | message[3]);
      if (message.size() >= want) return message[0] == 1;
    }
  }
}

struct Reader {
  const Bytes& b;
  std::size_t at = 0;
  bool ok = true;
  std::size_t take(std::size_t n) {
    if (at + n > b.size()) ok = false;
    const std::size_t from = at;
    at = ok ? at + n : b.size();
    return from;
  }
  unsigned u8() { const std::size_t i = take(1); return ok ? b[i] : 0; }
  unsigned u16() { const std::size_t i = take(2); return ok ? (b[i] << 8 | b[i + 1]) : 0; }
};

std::string hex16(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

// The list of 16-bit values of a field that starts with its length in bytes
// (one or two bytes of length).
std::string list16(Reader& r, std::size_t lengthBytes) {
  const std::size_t length = lengthBytes == 1 ? r.u8() : r.u16();
  const std::size_t end = r.at + length;
  std::string out;
  while (r.ok && r.at + 2 <= end) out += (out.empty() ? "" : ",") + hex16(r.u16());
  r.at = end;
  return out;
}

std::string describe(const Bytes& m, std::size_t wire) {
  Reader r{m};
  r.take(4 + 2 + 32);     // message header, legacy version, random
  r.take(r.u8());         // session id
  const std::string suites = list16(r, 2);
  r.take(r.u8());         // compression methods
  std::string versions, groups, sigalgs, shares, alpn, sni, extensions;
  const std::size_t extensionsEnd = r.u16() + r.at;
  while (r.ok && r.at + 4 <= extensionsEnd) {
    const unsigned type = r.u16();
    const std::size_t length = r.u16();
    const std::size_t end = r.at + length;
    extensions += (extensions.empty() ? "" : ",") + hex16(type);
    if (type == 43) versions = list16(r, 1);
    if (type == 10) groups = list16(r, 2);
    if (type == 13) sigalgs = list16(r, 2);
    if (type == 51) {
      r.u16();
      while (r.ok && r.at + 4 <= end) {
        const unsigned group = r.u16();
        const std::size_t size = r.u16();
        r.take(size);
        shares += (shares.empty() ? "" : ",") + hex16(group) + ":" + std::to_string(size);
      }
    }
    if (type == 16) {
      r.u16();
      while (r.ok && r.at < end) {
        const std::size_t size = r.u8();
        const std::size_t from = r.take(size);
        if (r.ok) alpn += (alpn.empty() ? "" : ",") + std::string(m.begin() + from, m.begin() + from + size);
      }
    }
    if (type == 0) {
      r.u16();
      r.u8();
      const std::size_t size = r.u16();
      const std::size_t from = r.take(size);
      if (r.ok) sni.assign(m.begin() + from, m.begin() + from + size);
    }
    r.at = end;
  }
  if (!r.ok) return "hello unreadable";
  return "hello bytes=" + std::to_string(wire) + " message=" + std::to_string(4 + (m[1] << 16 | m[2] << 8 | m[3])) + " versions=" + versions + " suites=" + suites + " groups=" + groups +
         " sigalgs=" + sigalgs + " keyshares=" + shares + " alpn=" + alpn + " sni=" + sni + " extensions=" + extensions;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hello_capture ADDRESS PORT LOG\n");
    return 2;
  }
  FILE* log = std::fopen(argv[3], "a");
  if (!log) return 1;
  std::setvbuf(log, nullptr, _IOLBF, 0);
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  if (::inet_pton(AF_INET, argv[1], &at.sin_addr) != 1 ||
      ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(server, 8) != 0) {
    std::perror("hello_capture: listen");
    return 1;
  }
  std::fprintf(log, "listening\n");
  const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
  for (int served = 0; served < 8 && Clock::now() < end; ++served) {
    pollfd p{server, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(left)) != 1) break;
    const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Bytes message;
    std::size_t wire = 0;
    std::fprintf(log, "%s\n", readClientHello(client, message, wire) ? describe(message, wire).c_str() : "hello none");
    ::close(client);
  }
  return 0;
}
