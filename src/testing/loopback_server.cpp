#include "testing/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace testkit {

namespace {
// As in the program itself: a peer that goes away must not end the tests.
const bool kIgnoresSigpipe = (std::signal(SIGPIPE, SIG_IGN), true);
}  // namespace

// Waits until fd is readable (true), or the server stops or the deadline passes.
bool waitReadable(const Conn& c, Clock::time_point deadline) {
  if (c.ssl && SSL_pending(c.ssl) > 0) return true;
  while (!c.stop->load() && Clock::now() < deadline) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

// Reads some bytes: >0 read, 0 end of stream or stopped or deadline, <0 error.
long readSome(const Conn& c, char* buf, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    if (!waitReadable(c, deadline)) return 0;
    if (!c.ssl) return ::recv(c.fd, buf, size, 0);
    int n = SSL_read(c.ssl, buf, static_cast<int>(size));
    if (n > 0) return n;
    int e = SSL_get_error(c.ssl, n);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
}

bool writeAll(const Conn& c, std::string_view data) {
  while (!data.empty()) {
    if (c.stop->load()) return false;
    long n;
    if (c.ssl) {
      n = SSL_write(c.ssl, data.data(), static_cast<int>(data.size()));
      if (n <= 0) {
        int e = SSL_get_error(c.ssl, static_cast<int>(n));
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) continue;
        return false;
      }
    } else {
      n = ::send(c.fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          pollfd p{c.fd, POLLOUT, 0};
          ::poll(&p, 1, 50);
          continue;
        }
        return false;
      }
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An HTTP request head (up to the empty line), or what arrived within 5 s.
std::string readRequestHead(const Conn& c) {
  std::string head;
  char buf[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    long n = readSome(c, buf, sizeof buf, deadline);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

// Holds the connection open, reading and dropping whatever comes, until the
// server stops, the peer goes away or 30 s have passed.
void holdOpen(const Conn& c) {
  char buf[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!c.stop->load() && Clock::now() < deadline) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    long n = c.ssl ? SSL_read(c.ssl, buf, sizeof buf) : ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) continue;
    if (c.ssl && SSL_get_error(c.ssl, static_cast<int>(n)) == SSL_ERROR_WANT_READ) continue;
    return;
  }
}

// Answers the first bytes that arrive (a TLS client hello) with plain text.
void answerGarbage(Conn& c) {
  char buf[4096];
  readSome(c, buf, sizeof buf, Clock::now() + std::chrono::seconds(5));
  writeAll(c, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
}

// Request heads a handler has seen, for the test to look at afterwards.
void Seen::add(std::string head) {
  std::lock_guard<std::mutex> lock(mutex);
  heads.push_back(std::move(head));
}

std::vector<std::string> Seen::all() {
  std::lock_guard<std::mutex> lock(mutex);
  return heads;
}

// ---------------------------------------------------------------- servers

LoopbackServer::LoopbackServer(Handler handler, int maxConnections, const TestPki* pki, int backlog)
  : handler_(std::move(handler)), maxConnections_(maxConnections) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, backlog);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (pki) {
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    // Any certificate a test makes, however weak: the client decides.
    SSL_CTX_set_security_level(ctx_.get(), 0);
    SSL_CTX_use_certificate(ctx_.get(), pki->server.get());
    SSL_CTX_use_PrivateKey(ctx_.get(), pki->serverKey.get());
    for (X509* cert : pki->chain) SSL_CTX_add1_chain_cert(ctx_.get(), cert);
  }
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

void LoopbackServer::serve() {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!stop_.load() && accepted_.load() < maxConnections_ && Clock::now() < deadline) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    timeval limit{5, 0};  // no blocking call on this socket waits longer
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Conn c{fd, nullptr, &stop_};
    bool ready = true;
    if (ctx_) {
      c.ssl = SSL_new(ctx_.get());
      SSL_set_fd(c.ssl, fd);
      ready = SSL_accept(c.ssl) == 1;
    }
    if (ready) handler_(c);
    if (c.ssl) {
      if (ready) SSL_shutdown(c.ssl);
      SSL_free(c.ssl);
    }
    ERR_clear_error();
    ::close(fd);
  }
}

// A port on 127.0.0.1 where nothing listens (bound, then closed).
std::uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

FullListener::FullListener() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 0);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    queued_.push_back(fd);
  }
  ::usleep(100000);  // the queued attempts settle
}

FullListener::~FullListener() {
  for (int fd : queued_) ::close(fd);
  ::close(listenFd_);
}

// Seconds since start, as a double.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace testkit
