#include "probes/tls_handshake.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/unique_fd.hpp"
#include "base/wait_ready.hpp"
#include "probes/client_hello.hpp"
#include "probes/tls_roots.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::string hostPort(const TlsEndpoint& endpoint) {
  if (endpoint.address.find(':') != std::string::npos) return "[" + endpoint.address + "]:" + endpoint.port;
  return endpoint.address + ":" + endpoint.port;
}

bool isAddressLiteral(const std::string& name) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// A non-blocking TCP connection established before the deadline.
Result<UniqueFd> connectBy(const TlsEndpoint& endpoint, Clock::time_point deadline) {
  const std::string where = "dial tcp " + hostPort(endpoint) + ": ";
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(endpoint.address.c_str(), endpoint.port.c_str(), &hints, &found);
  if (rc != 0) return failure(where + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  UniqueFd sock(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!sock.valid()) return failure(where + errnoText(errno), errno);
  if (::connect(sock.get(), found->ai_addr, found->ai_addrlen) == 0) return sock;
  if (errno != EINPROGRESS) return failure(where + errnoText(errno), errno);
  if (Result<void> ready = waitReady(sock.get(), POLLOUT, deadline); !ready && ready.error().err == ETIMEDOUT)
    return failure(where + ready.error().text, ETIMEDOUT);
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return failure(where + errnoText(err), err);
  return sock;
}

// The failure of a chain that did not verify, as OpenSSL names the reason.
std::string verifyFailure(long err) {
  return std::string("tls handshake: certificate verify failed: ") + X509_verify_cert_error_string(err);
}

// Why SSL_connect failed, from its error code and OpenSSL's error queue.
std::string handshakeFailure(SSL* ssl, int code, int savedErrno) {
  std::string text = "tls handshake: ";
  if (code == SSL_ERROR_SYSCALL) {
    unsigned long e = ERR_peek_last_error();
    if (e != 0 && ERR_reason_error_string(e)) return text + ERR_reason_error_string(e);
    return text + (savedErrno != 0 ? errnoText(savedErrno) : "connection closed by peer");
  }
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) return verifyFailure(verify);
  unsigned long e = ERR_peek_last_error();
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  return text + (reason ? reason : "failed");
}

// The verification errors of a certificate whose validity period does not
// contain the device's time.
bool isValidityTimeError(int err) { return err == X509_V_ERR_CERT_NOT_YET_VALID || err == X509_V_ERR_CERT_HAS_EXPIRED; }

// Verification that lets validity-time errors through, noting the first in
// the connection's application data (an int), and stops at any other error.
int passValidityTime(int ok, X509_STORE_CTX* store) {
  if (ok) return 1;
  const int err = X509_STORE_CTX_get_error(store);
  if (!isValidityTimeError(err)) return 0;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* first = ssl ? static_cast<int*>(SSL_get_app_data(ssl)) : nullptr;
  if (!first) return 0;
  if (*first == X509_V_OK) *first = err;
  return 1;
}

}  // namespace

std::string suiteName(const char* standardName, std::uint16_t id) {
  if (standardName && *standardName) return standardName;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(id));
  return hex;
}

Handshake tlsHandshake(const TlsEndpoint& endpoint, const CertPool* roots, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return {failure("tls: cannot create a context")};
  if (Result<void> offered = offerAsTheCore(ctx.get()); !offered) return {failure(offered.error())};
  if (roots) {
    X509_STORE* store = poolStore(*roots);
    if (!store) return {failure("tls: cannot create a certificate store")};
    SSL_CTX_set1_cert_store(ctx.get(), store);  // shared: one more reference
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, passValidityTime);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  if (!ssl) return {failure("tls: cannot create a connection")};
  int validityError = X509_V_OK;  // the first one passValidityTime let through
  SSL_set_app_data(ssl.get(), &validityError);
  const bool nameIsAddress = isAddressLiteral(endpoint.serverName);
  if (!nameIsAddress) SSL_set_tlsext_host_name(ssl.get(), endpoint.serverName.c_str());
  if (roots) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (nameIsAddress) {
      X509_VERIFY_PARAM_set1_ip_asc(param, endpoint.serverName.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, endpoint.serverName.c_str(), endpoint.serverName.size());
    }
  }

  Result<UniqueFd> sock = connectBy(endpoint, deadline);
  if (!sock) return {failure(sock.error())};
  SSL_set_fd(ssl.get(), sock->get());

  Result<std::string> outcome;
  ERR_clear_error();
  for (;;) {
    errno = 0;
    int rc = SSL_connect(ssl.get());
    if (rc == 1) {
      const SSL_CIPHER* suite = SSL_get_current_cipher(ssl.get());
      outcome = suiteName(SSL_CIPHER_standard_name(suite),
                          static_cast<std::uint16_t>(SSL_CIPHER_get_protocol_id(suite)));
      SSL_shutdown(ssl.get());  // close_notify; the socket does not wait for an answer
      break;
    }
    int savedErrno = errno;
    int code = SSL_get_error(ssl.get(), rc);
    short events = code == SSL_ERROR_WANT_READ ? POLLIN : code == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      outcome = failure(handshakeFailure(ssl.get(), code, savedErrno));
      break;
    }
    if (Result<void> ready = waitReady(sock->get(), events, deadline); !ready && ready.error().err == ETIMEDOUT) {
      outcome = failure("tls handshake: i/o timeout");
      break;
    }
  }
  ERR_clear_error();
  if (outcome && validityError != X509_V_OK) return {failure(verifyFailure(validityError)), true};
  return {std::move(outcome)};
}
