// How the probes' TLS clients are set up: the one place where a client
// context is prepared, for our own DNS-over-TLS client and for libcurl's.
// With roots, a server is trusted as the core's Go client (crypto/tls over
// crypto/x509) would trust it.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "inspect/cert_pool.hpp"
#include "probes/go_profile.hpp"

// Prepares a new client context that offers and takes what the profile's Go
// client does (offerAsTheCore). roots nullptr: nothing is verified, but the
// server's certificates are read as that client reads them without
// verification, and a server certificate whose key it cannot use, or a
// certificate it cannot parse, ends the handshake. With roots: only their
// certificates are anchors (self-signed or not); a chain fails where the
// core's would: a server name is matched against the DNS names of the
// certificate only (never its subject's common name), an address against its
// IP addresses (IPv4-mapped IPv6 ones too), a server certificate that names
// no DNS name or IP address fails, and so does any certificate whose key the
// core cannot use (Ed448, RSA-PSS, curves other than NIST P-224/256/384/521),
// any signature it does not verify (SHA-224, SHA-1) but the root's own, any
// signer without basic constraints that make it a CA (a root older than
// version 3 excepted), and a chain whose policy constraints no certificate's
// policies meet; extended key usage counts as Go counts it, key usage bits
// not at all.
Result<void> prepareClientContext(SSL_CTX* ctx, const CertPool* roots, const GoProfile& profile);

// A new client context, prepared as above; the failure carries the library's reason.
Result<SSL_CTX*> newClientContext(const CertPool* roots, const GoProfile& profile);

// Why a handshake ended on the server's certificates before any was judged
// against the roots, as Go's client parses them (with or without roots): the
// core's own words ("server's certificate contains an unsupported type of
// public key"); empty when it did not.
std::string unusableCertificates(SSL* ssl);

// The server name a connection asks for: sent as SNI unless it is an IP
// address, and, when the context verifies, the name the server's certificate
// must carry (an IP address among its IP addresses).
Result<void> expectServerName(SSL* ssl, const std::string& serverName);

// What verification let pass on a connection that asked for it: the first
// error about a validity period that does not contain the device's time, and
// whether the server's own certificate (depth 0) had one. Everything else
// about the chain still decides.
struct ValidityNote {
  int firstError = 0;  // X509_V_OK: none
  bool serverCertificate = false;
};

// From now on the connection's validity-period errors are noted in note
// (which must outlive the handshake) instead of ending it.
Result<void> noteValidityErrors(SSL* ssl, ValidityNote* note);

// Which of OpenSSL's queued errors is the reason of a failure just seen, for
// every failure this program reports: the first one queued since the queue
// was last emptied, where the failure began; the entries after it are what
// OpenSSL's callers added on the way out ("internal error", "record layer
// failure"). 0 when the queue is empty. The queue is left as it is.
unsigned long failureReason();

// "<what>: <reason>" with the text of failureReason(), or what alone when the
// queue is empty. The queue is emptied.
Failure libraryFailure(std::string_view what);
