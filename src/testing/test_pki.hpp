// Test helpers: throwaway keys and certificates. Used only by the unit tests.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "inspect/cert_pool.hpp"

namespace testkit {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// The kinds of key a test certificate can have.
enum class KeyKind { P256, P384, Rsa, RsaPss, Ed25519 };

// A new key of that kind (RSA keys of 2048 bits).
KeyPtr makeKey(KeyKind kind);

// A self-signed P-256 certificate with the given common name, as DER and PEM.
struct TestCert {
  std::string der;
  std::string pem;
};
TestCert makeCert(const std::string& commonName);

// A private key alone, in PEM.
std::string makeKeyPem();

// A certificate in PEM.
std::string pemOf(X509* cert);

// A validity period, in seconds from now.
struct Validity {
  long notBefore = -3600;
  long notAfter = 3600L * 24;
};

// A CA with a key of caKind and a P-256 server certificate it signed for
// serverName and 127.0.0.1.
struct TestPki {
  CertPtr ca;
  KeyPtr caKey;
  CertPtr server;
  KeyPtr serverKey;
  std::string caPem;
  CertPool caPool;  // the CA alone
};
TestPki makePki(const std::string& serverName, const std::string& caName = "Probe Test CA", Validity ca = {},
                Validity server = {}, KeyKind caKind = KeyKind::P256);

}  // namespace testkit
