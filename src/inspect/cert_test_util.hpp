// Test helpers: throwaway self-signed certificates and temporary directories.
// Used only by the unit tests.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>

#include "report/temp_dir_test_util.hpp"

namespace certtest {

// A self-signed P-256 certificate with the given common name.
struct TestCert {
  std::string der;
  std::string pem;
};

// Each call generates a new key, so two certificates of the same name still differ in their bytes.
inline TestCert makeCert(const std::string& commonName) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The version field counts from zero: 2 means X.509 v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  // name points into x, so the entry added below changes the certificate itself, and name is not
  // freed separately.
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Copies the name as it is now, so the CN must already be in it for subject and issuer to match.
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  // Signed last, because the signature covers the fields set above.
  X509_sign(x, key, EVP_sha256());
  TestCert cert;
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  cert.der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  // data points into the BIO's own memory, so it must be copied before BIO_free.
  long len = BIO_get_mem_data(bio, &data);
  cert.pem.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  X509_free(x);
  EVP_PKEY_free(key);
  return cert;
}

// A private key alone, in PEM.
inline std::string makeKeyPem() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

using ::TempDir;

}  // namespace certtest
