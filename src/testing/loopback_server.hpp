// Test helpers: small servers on 127.0.0.1, each on its own thread, that stop
// by themselves, and what their handlers use. Used only by the unit tests.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/test_pki.hpp"

namespace testkit {

using Clock = std::chrono::steady_clock;

// One accepted connection, plain or TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  const std::atomic<bool>* stop = nullptr;
};

// Waits until the connection is readable (true), or the server stops or the deadline passes.
bool waitReadable(const Conn& c, Clock::time_point deadline);

// Reads some bytes: >0 read, 0 end of stream or stopped or deadline, <0 error.
long readSome(const Conn& c, char* buf, std::size_t size, Clock::time_point deadline);

// Writes all of data; false when the peer went away or the server stops.
bool writeAll(const Conn& c, std::string_view data);

// An HTTP request head (up to the empty line), or what arrived within 5 s.
std::string readRequestHead(const Conn& c);

// Holds the connection open, reading and dropping whatever comes, until the
// server stops, the peer goes away or 30 s have passed.
void holdOpen(const Conn& c);

// Answers the first bytes that arrive (a TLS client hello) with plain text.
void answerGarbage(Conn& c);

// Request heads a handler has seen, for the test to look at afterwards.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> heads;
  void add(std::string head);
  std::vector<std::string> all();
};

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// A server on 127.0.0.1 that runs handler for each accepted connection, one
// after another, until it has served maxConnections, is destroyed, or 60 s
// have passed. With pki it speaks TLS with the server certificate first,
// then the pki's chain.
class LoopbackServer {
 public:
  using Handler = std::function<void(Conn&)>;

  LoopbackServer(Handler handler, int maxConnections = 1, const TestPki* pki = nullptr, int backlog = 16);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  int accepted() const { return accepted_.load(); }

 private:
  void serve();

  Handler handler_;
  int maxConnections_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
std::uint16_t closedPort();

// A listener on 127.0.0.1 whose queue is full: the kernel drops further
// connection attempts, as a firewall that drops them would. Closed with it.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> queued_;
};

// Seconds since start, as a double.
double secondsSince(Clock::time_point start);

}  // namespace testkit
