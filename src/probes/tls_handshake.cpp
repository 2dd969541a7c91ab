#include "probes/tls_handshake.hpp"

#include <netdb.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/allocation_failures.hpp"
#include "base/unique_fd.hpp"
#include "base/wait_ready.hpp"
#include "inspect/openssl_start.hpp"
#include "probes/first_record.hpp"
#include "probes/tls_client.hpp"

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

// A non-blocking TCP connection established before the deadline.
Result<UniqueFd> connectBy(const TlsEndpoint& endpoint, Clock::time_point deadline) {
  const std::string where = "dial tcp " + hostPort(endpoint) + ": ";
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(endpoint.address.c_str(), endpoint.port.c_str(), &hints, &found);
  if (rc == EAI_MEMORY) return failure(memoryFailure(where.substr(0, where.size() - 2)));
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

// Why SSL_connect failed, from what the server sent first, its error code and
// OpenSSL's error queue (failureReason). An answer that is not TLS (plain HTTP
// from a captive portal, say) is named as such, and the server closing the
// connection reads as the core reads it (EOF). What ended the handshake is
// the SSL layer's own error, queued last (after what the verification met on
// the way, a signature that did not verify, say): the chain is blamed only
// when it ended because the chain did not verify; OpenSSL fills in a
// verification result even when nothing is verified, and keeps the errors the
// validity note let pass. Without verification, the core's reason for
// refusing the server's certificates all the same.
std::string handshakeFailure(SSL* ssl, int code, int savedErrno, FirstRecord first) {
  std::string text = "tls handshake: ";
  if (std::optional<std::string_view> notTls = notTlsReason(first)) return text + std::string(*notTls);
  const unsigned long e = failureReason(), ended = ERR_peek_last_error();
  if (code == SSL_ERROR_SYSCALL && e == 0) return text + (savedErrno != 0 ? errnoText(savedErrno) : "EOF");
  if (ERR_GET_LIB(ended) == ERR_LIB_SSL && ERR_GET_REASON(ended) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
    return text + "EOF";
  if (const std::string refusal = unusableCertificates(ssl); !refusal.empty()) return text + refusal;
  const long verify = SSL_get_verify_result(ssl);
  if (SSL_get_verify_mode(ssl) != SSL_VERIFY_NONE && ERR_GET_LIB(ended) == ERR_LIB_SSL &&
      ERR_GET_REASON(ended) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK)
    return verifyFailure(verify);
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  return text + (reason ? reason : "failed");
}

}  // namespace

std::string suiteName(const char* standardName, std::uint16_t id) {
  if (standardName && *standardName) return standardName;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(id));
  return hex;
}

namespace {

// The handshake, its failures as OpenSSL and the system give them.
Handshake handshakeSteps(const TlsEndpoint& endpoint, const CertPool* roots, std::chrono::milliseconds limit,
                         const GoProfile& profile) {
  const Clock::time_point deadline = Clock::now() + limit;
  Result<SSL_CTX*> made = newClientContext(roots, profile);
  if (!made) return {failure(made.error())};
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(*made);
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  if (!ssl) return {failure(libraryFailure("tls: cannot create a connection"))};
  ValidityNote validity;
  FirstRecord first = FirstRecord::unseen;
  watchFirstRecord(ssl.get(), &first);
  if (Result<void> noted = noteValidityErrors(ssl.get(), &validity); !noted) return {failure(noted.error())};
  if (Result<void> named = expectServerName(ssl.get(), endpoint.serverName); !named) return {failure(named.error())};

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
      outcome = failure(handshakeFailure(ssl.get(), code, savedErrno, first));
      break;
    }
    if (Result<void> ready = waitReady(sock->get(), events, deadline); !ready && ready.error().err == ETIMEDOUT) {
      outcome = failure("tls handshake: i/o timeout");
      break;
    }
  }
  ERR_clear_error();
  if (outcome && validity.firstError != X509_V_OK)
    return {failure(verifyFailure(validity.firstError)), validity.serverCertificate};
  return {std::move(outcome)};
}

}  // namespace

// A handshake that failed while an allocation failed, or in OpenSSL after
// OpenSSL missed memory earlier in the run, failed for lack of memory,
// whatever the reason OpenSSL or the verification gives.
Handshake tlsHandshake(const TlsEndpoint& endpoint, const CertPool* roots, std::chrono::milliseconds limit,
                       const GoProfile& profile) {
  const std::uint64_t mark = allocationFailures();
  Handshake done = handshakeSteps(endpoint, roots, limit, profile);
  if (done.suite) return done;
  const std::string dial = "dial tcp " + hostPort(endpoint);
  const bool dialing = done.suite.error().text.starts_with(dial + ": ");
  if (allocationFailedSince(mark) || (!dialing && openSslMissedMemory()))
    return {failure(memoryFailure(dialing ? dial : "tls handshake"))};
  return done;
}
