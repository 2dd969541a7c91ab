#include "probes/ask.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/device.hpp"

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// A UDP socket bound to 127.0.0.1 on a free port.
struct UdpSocket {
  int fd = -1;
  std::uint16_t port = 0;
  UdpSocket() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~UdpSocket() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Answers the first datagram it receives with reply and keeps what it received.
struct Responder {
  UdpSocket sock;
  std::string received;
  std::thread thread;
  explicit Responder(std::string reply) {
    timeval tv{10, 0};
    ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread = std::thread([this, reply] {
      char buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(sock.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      received.assign(buf, static_cast<std::size_t>(n));
      ::sendto(sock.fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    });
  }
  ~Responder() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

TEST(DnsQuery, ExampleDomain) {
  EXPECT_EQ(dnsQuery("example.com"),
            bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,  //
                   7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 1, 0, 1}));
}

TEST(DnsQuery, EmptyPiecesAreZeroLengthBytes) {
  const std::string header = bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0});
  const std::string tail = bytes({0, 0, 1, 0, 1});
  EXPECT_EQ(dnsQuery("a."), header + bytes({1, 'a', 0}) + tail);          // trailing dot
  EXPECT_EQ(dnsQuery(".a"), header + bytes({0, 1, 'a'}) + tail);          // leading dot
  EXPECT_EQ(dnsQuery("a..b"), header + bytes({1, 'a', 0, 1, 'b'}) + tail);  // doubled dot
  EXPECT_EQ(dnsQuery(""), header + bytes({0}) + tail);                     // one empty piece
  EXPECT_EQ(dnsQuery("."), header + bytes({0, 0}) + tail);
}

TEST(ReplyAnswers, OnlyBytesSixAndSevenOfAtLeastEightCount) {
  EXPECT_EQ(replyAnswers(bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0x01, 0x02})), 258);
  EXPECT_EQ(replyAnswers(bytes({0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xde, 0xad})), 65535);
  EXPECT_EQ(replyAnswers(std::string(1500, '\0')), 0);
  for (std::size_t n : {0, 1, 6, 7}) {
    Result<std::uint16_t> got = replyAnswers(std::string(n, '\x01'));
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_EQ(got.error().text, "kısa cevap");
  }
}

TEST(Ask, EightByteReplyGivesTheAnswerCount) {
  Responder r(bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0x01, 0x02}));
  Result<AskReply> got = ask(r.sock.address(), device::kProbeName);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->answers, 258);
  EXPECT_GE(got->millis, 0);
  EXPECT_LT(got->millis, 3000);
  r.thread.join();
  EXPECT_EQ(r.received, dnsQuery(device::kProbeName));
}

TEST(Ask, SevenByteReplyIsShort) {
  Responder r(bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0}));
  Result<AskReply> got = ask(r.sock.address(), device::kProbeName);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "kısa cevap");
}

TEST(Ask, FailureCodeWithoutAnswersStillCounts) {
  // SERVFAIL, no records, and a longer datagram than 8 bytes.
  std::string reply = dnsQuery("example.com");
  reply[2] = static_cast<char>(0x81);
  reply[3] = static_cast<char>(0x82);
  Responder r(reply);
  Result<AskReply> got = ask(r.sock.address(), "example.com");
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->answers, 0);
}

TEST(Ask, WrongIdentifierIsAccepted) {
  Responder r(bytes({0xAB, 0xCD, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}));
  Result<AskReply> got = ask(r.sock.address(), device::kProbeName);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->answers, 1);
}

TEST(Ask, NothingListeningIsRefusedAtOnce) {
  UdpSocket s;
  std::string address = s.address();
  s.close();
  auto t0 = std::chrono::steady_clock::now();
  Result<AskReply> got = ask(address, device::kProbeName);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().text.find("connection refused"), std::string::npos) << got.error().text;
  EXPECT_EQ(got.error().text.rfind("read udp 127.0.0.1:", 0), 0u) << got.error().text;
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(Ask, SilenceTimesOutAfterFiveSeconds) {
  UdpSocket s;  // bound, never read
  auto t0 = std::chrono::steady_clock::now();
  Result<AskReply> got = ask(s.address(), device::kProbeName);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().text.find("i/o timeout"), std::string::npos) << got.error().text;
  EXPECT_GE(took, std::chrono::milliseconds(4990));
  EXPECT_LT(took, std::chrono::milliseconds(7000));
}

TEST(Ask, BadAddressesFail) {
  for (const char* a : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:99999", "127.0.0.1:5x", "localhost:53", "1.2.3:53"}) {
    Result<AskReply> got = ask(a, device::kProbeName);
    EXPECT_FALSE(got.has_value()) << a;
  }
}
