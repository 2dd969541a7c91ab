// Test helpers: throwaway keys and certificates. Used only by the unit tests.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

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
enum class KeyKind { P224, P256, P384, P521, Rsa, Rsa512, Rsa1024, RsaPss, Ed25519, Ed448, BrainpoolP256 };

// A new key of that kind (RSA keys of 2048 bits unless named otherwise).
KeyPtr makeKey(KeyKind kind);

// A name for test messages, e.g. "P-256".
const char* keyName(KeyKind kind);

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

// What a certificate says, for issue().
struct CertSpec {
  std::string commonName;
  std::string altNames;  // as in a configuration file ("DNS:a.test,IP:127.0.0.1"); empty: no such extension
  KeyKind key = KeyKind::P256;
  Validity validity;
  bool ca = false;           // basic constraints CA:TRUE (critical), else CA:FALSE
  bool basicConstraints = true;  // false: no such extension at all
  std::string keyUsage;      // empty: "critical,keyCertSign,cRLSign" for a CA, none otherwise; "-": none
  std::string extKeyUsage;   // empty: none
  const EVP_MD* digest = nullptr;  // nullptr: SHA-256, or the key's own digest (Ed25519, Ed448)
  long serial = 0;                 // 0: the next of a counter from 101
  std::vector<std::pair<std::string, std::string>> moreExtensions;  // by short name, as in a configuration file
};

// A certificate and its key.
struct Issued {
  CertPtr cert;
  KeyPtr key;
};

// A certificate made as spec says, signed by issuer (nullptr: by its own
// key); its key is new, or the given one.
Issued issue(const CertSpec& spec, const Issued* issuer, KeyPtr key = nullptr);

// A CA with a key of caKind and a server certificate with a key of
// serverKind that it signed for serverName and 127.0.0.1.
struct TestPki {
  CertPtr ca;
  KeyPtr caKey;
  CertPtr server;
  KeyPtr serverKey;
  std::vector<X509*> chain;  // sent after the server certificate, in order (owned elsewhere)
  std::string caPem;
  CertPool caPool;  // the CA alone
};
TestPki makePki(const std::string& serverName, const std::string& caName = "Probe Test CA", Validity ca = {},
                Validity server = {}, KeyKind caKind = KeyKind::P256, KeyKind serverKind = KeyKind::P256);

}  // namespace testkit
