#include "probes/ask.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>

#include "base/device.hpp"
#include "base/strings.hpp"
#include "base/unique_fd.hpp"
#include "base/wait_ready.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyBuffer = 1500;

// "a.b.c.d:port" as a socket address.
Result<sockaddr_in> parseAddress(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return failure("address " + std::string(address) + ": missing port in address");
  std::string host(address.substr(0, colon));
  std::string_view portText = address.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535)
    return failure("address " + std::string(address) + ": invalid port");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
    return failure("address " + std::string(address) + ": not an IPv4 address");
  return sa;
}

std::string addressText(const sockaddr_in& sa) {
  char ip[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
}

// Opens a UDP socket connected to sa. A UDP connect does not wait for the
// peer; the limit still bounds it (non-blocking connect, then poll).
Result<UniqueFd> dialUdp(const sockaddr_in& sa, std::string_view address) {
  std::string op = "dial udp " + std::string(address) + ": ";
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return failure(op + "socket: " + errnoText(errno), errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return fd;
  int err = errno;
  if (err == EINPROGRESS) {
    Result<void> ready = waitReady(fd.get(), POLLOUT, Clock::now() + device::kDnsOpenLimit);
    if (!ready) return failure(op + "connect: " + ready.error().text, ready.error().err);
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  }
  if (err != 0 && err != EINPROGRESS) return failure(op + "connect: " + errnoText(err), err);
  return fd;
}

Failure ioFailure(std::string_view op, const std::string& endpoints, const Failure& why) {
  return {std::string(op) + " udp " + endpoints + ": " + why.text, why.err};
}

}  // namespace

std::string dnsQuery(std::string_view name) {
  std::string q = {'\x12', '\x34', '\x01', '\x00', '\x00', '\x01', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'};
  forEachPiece(name, '.', [&](std::string_view piece) {
    q.push_back(static_cast<char>(static_cast<std::uint8_t>(piece.size())));
    q.append(piece);
  });
  q.push_back('\0');
  q.append({'\x00', '\x01', '\x00', '\x01'});
  return q;
}

Result<std::uint16_t> replyAnswers(std::string_view reply) {
  if (reply.size() < 8) return failure("kısa cevap");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(reply[6]) * 256 + static_cast<unsigned char>(reply[7]));
}

Result<AskReply> ask(std::string_view address, std::string_view name) {
  std::string query = dnsQuery(name);
  Clock::time_point start = Clock::now();

  Result<sockaddr_in> sa = parseAddress(address);
  if (!sa) return failure("dial udp " + std::string(address) + ": " + sa.error().text);
  Result<UniqueFd> fd = dialUdp(*sa, address);  // closed on every way out
  if (!fd) return failure(fd.error());

  sockaddr_in local{};
  socklen_t localLen = sizeof local;
  ::getsockname(fd->get(), reinterpret_cast<sockaddr*>(&local), &localLen);
  std::string endpoints = addressText(local) + "->" + addressText(*sa);

  Clock::time_point deadline = Clock::now() + device::kDnsIoLimit;

  for (;;) {
    if (Result<void> ready = waitReady(fd->get(), POLLOUT, deadline); !ready)
      return failure(ioFailure("write", endpoints, ready.error()));
    ssize_t n = ::send(fd->get(), query.data(), query.size(), MSG_NOSIGNAL);
    if (n >= 0) break;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return failure(ioFailure("write", endpoints, {errnoText(errno), errno}));
  }

  char reply[kReplyBuffer];
  ssize_t got;
  for (;;) {
    if (Result<void> ready = waitReady(fd->get(), POLLIN, deadline); !ready)
      return failure(ioFailure("read", endpoints, ready.error()));
    got = ::recv(fd->get(), reply, sizeof reply, 0);
    if (got >= 0) break;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return failure(ioFailure("read", endpoints, {errnoText(errno), errno}));
  }
  Result<std::uint16_t> answers = replyAnswers(std::string_view(reply, static_cast<std::size_t>(got)));
  if (!answers) return failure(answers.error());

  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  AskReply r;
  r.millis = static_cast<std::int64_t>(elapsed / 1000000);
  r.answers = *answers;
  return r;
}
