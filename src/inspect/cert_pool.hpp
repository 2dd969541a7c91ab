// Certificate pool and PEM bundle parsing. Every certificate is decoded once
// per run, however many files and pools hold it.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A set of X.509 certificates without duplicates: each one's DER bytes in the
// order first added, and the same certificates decoded.
struct CertPool {
  std::vector<std::string> der;
  std::vector<X509*> decoded;  // beside der; owned by the run's decode cache; nullptr: not a certificate
  // The pool as an OpenSSL store, once poolStore has built it; dropped when the pool changes.
  mutable std::shared_ptr<X509_STORE> store;
};

// The certificate der decodes to, decoded on first use and kept for the run;
// nullptr unless der is exactly one X.509 certificate (no trailing bytes, no
// extension that fails to decode). When OpenSSL could not start or decode for
// lack of memory, std::bad_alloc, as for an allocation of ours, and nothing is
// kept: the next call decodes again.
X509* decodeCertificate(const std::string& der);

// Adds a DER certificate unless the same bytes are already in the pool.
void addCertificate(CertPool& pool, const std::string& der);

// Adds every certificate of from that pool does not hold yet, in from's order.
void addCertificates(CertPool& pool, const CertPool& from);

// Parses text as a PEM bundle: every "CERTIFICATE" block without header lines
// whose content decodes as an X.509 certificate is added to pool. True when at
// least one block decoded (even if it was already in the pool).
bool appendPem(CertPool& pool, std::string_view text);

// The pool's certificates as a store of trust anchors (whether self-signed or
// not), built on first use and shared by every TLS client given it; nullptr
// when it can't be made. An empty pool gives an empty store, which verifies nothing.
X509_STORE* poolStore(const CertPool& pool);
