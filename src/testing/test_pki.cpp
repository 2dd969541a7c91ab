/*
 * Builds X.509 certificates in memory with OpenSSL, each in the same order: a key, then names,
 * validity and public key, then extensions, and the signature last because it covers all the rest.
 * issue() makes one certificate from a spec and can be chained by passing an earlier result as
 * issuer; makePki() makes a fixed pair of CA and server. makeCert() is separate and adds no
 * extensions. OpenSSL results are mostly used unchecked, so a failed step shows up later, in the
 * test that uses the certificate.
 */
#include "testing/test_pki.hpp"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace testkit {

namespace {

// Parses value in OpenSSL's configuration syntax. The context supplies what some values are
// computed from: "hash" reads cert's public key and "keyid" reads issuer's key identifier, so both
// must be set before the call.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // X509_add_ext stores a copy at the end of the list (-1), so ext is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Leaves the certificate unsigned so that callers can add extensions first. A null issuer makes it
// self-issued.
CertPtr makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, long serial, Validity validity) {
  CertPtr cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.notAfter);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // Copies the name as it is now, so for a self-issued certificate the CN must already be in it.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  return cert;
}

// OpenSSL refuses to sign with these keys if a digest is passed, so sign() must give nullptr for
// them.
bool hasOwnDigest(EVP_PKEY* key) {
  return EVP_PKEY_get_id(key) == EVP_PKEY_ED25519 || EVP_PKEY_get_id(key) == EVP_PKEY_ED448;
}

// Signs cert with key: digest (SHA-256 when nullptr), or the key's own digest
// where it has one (Ed25519, Ed448).
void sign(X509* cert, EVP_PKEY* key, const EVP_MD* digest = nullptr) {
  X509_sign(cert, key, hasOwnDigest(key) ? nullptr : digest ? digest : EVP_sha256());
}

// Takes over bio and frees it. The data pointer refers to the BIO's own buffer, so the text is
// copied out first.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return text;
}

}  // namespace

KeyPtr makeKey(KeyKind kind) {
  switch (kind) {
    case KeyKind::P224: return KeyPtr(EVP_EC_gen("P-224"));
    case KeyKind::P256: return KeyPtr(EVP_EC_gen("P-256"));
    case KeyKind::P384: return KeyPtr(EVP_EC_gen("P-384"));
    case KeyKind::P521: return KeyPtr(EVP_EC_gen("P-521"));
    case KeyKind::BrainpoolP256: return KeyPtr(EVP_EC_gen("brainpoolP256r1"));
    case KeyKind::Rsa: return KeyPtr(EVP_RSA_gen(2048));
    // The modulus has 64 bytes: enough for a PKCS#1 v1.5 signature with SHA-256 (51 bytes of
    // digest info and 11 of padding, 62), too few for SHA-512 (83 + 11 = 94).
    case KeyKind::Rsa512: return KeyPtr(EVP_RSA_gen(512));
    case KeyKind::Rsa1024: return KeyPtr(EVP_RSA_gen(1024));
    // An RSA-PSS key is a key type of its own, which EVP_RSA_gen doesn't make. If a step fails,
    // key stays null and the result is empty.
    case KeyKind::RsaPss: {
      std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
          EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr), EVP_PKEY_CTX_free);
      EVP_PKEY* key = nullptr;
      if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) == 1)
        EVP_PKEY_generate(ctx.get(), &key);
      return KeyPtr(key);
    }
    case KeyKind::Ed25519: return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    case KeyKind::Ed448: return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448"));
  }
  return nullptr;
}

const char* keyName(KeyKind kind) {
  switch (kind) {
    case KeyKind::P224: return "P-224";
    case KeyKind::P256: return "P-256";
    case KeyKind::P384: return "P-384";
    case KeyKind::P521: return "P-521";
    case KeyKind::Rsa: return "RSA-2048";
    case KeyKind::Rsa512: return "RSA-512";
    case KeyKind::Rsa1024: return "RSA-1024";
    case KeyKind::RsaPss: return "RSA-PSS";
    case KeyKind::Ed25519: return "Ed25519";
    case KeyKind::Ed448: return "Ed448";
    case KeyKind::BrainpoolP256: return "brainpoolP256r1";
  }
  return "?";
}

Issued issue(const CertSpec& spec, const Issued* issuer, KeyPtr key) {
  // Shared by all calls in the process. A spec with its own serial doesn't advance it.
  static long serial = 100;
  Issued made;
  made.key = key ? std::move(key) : makeKey(spec.key);
  made.cert = makeCertificate(spec.commonName, made.key.get(), issuer ? issuer->cert.get() : nullptr,
                              spec.serial != 0 ? spec.serial : ++serial, spec.validity);
  X509* self = made.cert.get();
  // A self-signed certificate is its own issuer in the extension context too.
  X509* by = issuer ? issuer->cert.get() : self;
  if (spec.basicConstraints)
    addExtension(self, by, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
  // For a CA, an empty keyUsage becomes the CA default, while "-" passes through here and is
  // dropped on the next line; for other certificates empty and "-" both give no extension.
  const std::string usage = spec.keyUsage.empty() ? (spec.ca ? "critical,keyCertSign,cRLSign" : "") : spec.keyUsage;
  if (!usage.empty() && usage != "-") addExtension(self, by, NID_key_usage, usage.c_str());
  if (!spec.extKeyUsage.empty()) addExtension(self, by, NID_ext_key_usage, spec.extKeyUsage.c_str());
  if (!spec.altNames.empty()) addExtension(self, by, NID_subject_alt_name, spec.altNames.c_str());
  for (const auto& [name, value] : spec.moreExtensions) addExtension(self, by, OBJ_sn2nid(name.c_str()), value.c_str());
  // Added to every certificate made here, so that one later used as issuer has the identifier that
  // "keyid:always" copies.
  addExtension(self, by, NID_subject_key_identifier, "hash");
  if (issuer) addExtension(self, by, NID_authority_key_identifier, "keyid:always");
  // Must stay after the last addExtension: a later change would invalidate the signature.
  sign(self, issuer ? issuer->key.get() : made.key.get(), spec.digest);
  return made;
}

TestCert makeCert(const std::string& commonName) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr x(X509_new());
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(x.get(), name);
  X509_set_pubkey(x.get(), key.get());
  X509_sign(x.get(), key.get(), EVP_sha256());
  TestCert cert;
  unsigned char* der = nullptr;
  // With a null der, i2d_X509 allocates the buffer itself, so it is copied and then released with
  // OPENSSL_free.
  int n = i2d_X509(x.get(), &der);
  cert.der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  cert.pem = pemOf(x.get());
  return cert;
}

std::string makeKeyPem() {
  KeyPtr key(EVP_EC_gen("P-256"));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(bio);
}

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  return bioText(bio);
}

// The CA comes first because the server certificate takes its issuer name and signature from it.
// Serials are fixed at 1 and 2, so two calls with the same caName give certificates with equal
// issuer and serial but different keys. chain is left empty.
TestPki makePki(const std::string& serverName, const std::string& caName, Validity ca, Validity server,
                KeyKind caKind, KeyKind serverKind) {
  TestPki pki;
  pki.caKey = makeKey(caKind);
  pki.ca = makeCertificate(caName, pki.caKey.get(), nullptr, 1, ca);
  addExtension(pki.ca.get(), pki.ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(pki.ca.get(), pki.ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  sign(pki.ca.get(), pki.caKey.get());

  pki.serverKey = makeKey(serverKind);
  pki.server = makeCertificate(serverName, pki.serverKey.get(), pki.ca.get(), 2, server);
  addExtension(pki.server.get(), pki.ca.get(), NID_subject_alt_name, ("DNS:" + serverName + ",IP:127.0.0.1").c_str());
  addExtension(pki.server.get(), pki.ca.get(), NID_basic_constraints, "CA:FALSE");
  addExtension(pki.server.get(), pki.ca.get(), NID_ext_key_usage, "serverAuth");
  // Signed with the CA's key, so the digest choice in sign() follows caKind, not serverKind.
  sign(pki.server.get(), pki.caKey.get());

  pki.caPem = pemOf(pki.ca.get());
  appendPem(pki.caPool, pki.caPem);
  return pki;
}

}  // namespace testkit
