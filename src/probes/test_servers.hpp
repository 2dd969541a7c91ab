// Test helpers for the probe tests: a throwaway CA with a server certificate,
// and small servers on 127.0.0.1, each on its own thread, that stop by
// themselves. Used only by the unit tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inspect/cert_pool.hpp"

namespace probetest {

// As in the program itself: a peer that goes away must not end the tests.
inline const bool kIgnoresSigpipe = (std::signal(SIGPIPE, SIG_IGN), true);

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- certificates

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// A CA and a server certificate it signed for serverName and 127.0.0.1.
struct TestPki {
  CertPtr ca;
  KeyPtr caKey;
  CertPtr server;
  KeyPtr serverKey;
  std::string caPem;
  CertPool caPool;  // the CA alone
};

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

inline CertPtr makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, long serial) {
  CertPtr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  return cert;
}

inline std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

inline TestPki makePki(const std::string& serverName, const std::string& caName = "Probe Test CA") {
  TestPki pki;
  pki.caKey.reset(EVP_EC_gen("P-256"));
  pki.ca = makeCertificate(caName, pki.caKey.get(), nullptr, 1);
  addExtension(pki.ca.get(), pki.ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(pki.ca.get(), pki.ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  X509_sign(pki.ca.get(), pki.caKey.get(), EVP_sha256());

  pki.serverKey.reset(EVP_EC_gen("P-256"));
  pki.server = makeCertificate(serverName, pki.serverKey.get(), pki.ca.get(), 2);
  addExtension(pki.server.get(), pki.ca.get(), NID_subject_alt_name, ("DNS:" + serverName + ",IP:127.0.0.1").c_str());
  addExtension(pki.server.get(), pki.ca.get(), NID_basic_constraints, "CA:FALSE");
  addExtension(pki.server.get(), pki.ca.get(), NID_ext_key_usage, "serverAuth");
  X509_sign(pki.server.get(), pki.caKey.get(), EVP_sha256());

  pki.caPem = pemOf(pki.ca.get());
  appendPem(pki.caPool, pki.caPem);
  return pki;
}

// ---------------------------------------------------------------- connections

// One accepted connection, plain or TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  const std::atomic<bool>* stop = nullptr;
};

// Waits until fd is readable (true), or the server stops or the deadline passes.
inline bool waitReadable(const Conn& c, Clock::time_point deadline) {
  if (c.ssl && SSL_pending(c.ssl) > 0) return true;
  while (!c.stop->load() && Clock::now() < deadline) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

// Reads some bytes: >0 read, 0 end of stream or stopped or deadline, <0 error.
inline long readSome(const Conn& c, char* buf, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    if (!waitReadable(c, deadline)) return 0;
    if (!c.ssl) return ::recv(c.fd, buf, size, 0);
    int n = SSL_read(c.ssl, buf, static_cast<int>(size));
    if (n > 0) return n;
    int e = SSL_get_error(c.ssl, n);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
}

inline bool writeAll(const Conn& c, std::string_view data) {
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
inline std::string readRequestHead(const Conn& c) {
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
inline void holdOpen(const Conn& c) {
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
inline void answerGarbage(Conn& c) {
  char buf[4096];
  readSome(c, buf, sizeof buf, Clock::now() + std::chrono::seconds(5));
  writeAll(c, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
}

// Request heads a handler has seen, for the test to look at afterwards.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> heads;
  void add(std::string head) {
    std::lock_guard<std::mutex> lock(mutex);
    heads.push_back(std::move(head));
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return heads;
  }
};

// ---------------------------------------------------------------- servers

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// A server on 127.0.0.1 that runs handler for each accepted connection, one
// after another, until it has served maxConnections, is destroyed, or 60 s
// have passed. With pki it speaks TLS with the server certificate first.
class LoopbackServer {
 public:
  using Handler = std::function<void(Conn&)>;

  LoopbackServer(Handler handler, int maxConnections = 1, const TestPki* pki = nullptr, int backlog = 16)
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
      SSL_CTX_use_certificate(ctx_.get(), pki->server.get());
      SSL_CTX_use_PrivateKey(ctx_.get(), pki->serverKey.get());
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  int accepted() const { return accepted_.load(); }

 private:
  void serve() {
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
inline std::uint16_t closedPort() {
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

// Seconds since start, as a double.
inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace probetest
