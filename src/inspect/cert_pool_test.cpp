/*
 * Checks the pool, the PEM scanner and the store lookup against certificates generated at run
 * time. Small helpers take a good PEM apart and wrap its base64 body in other BEGIN and END lines,
 * so that a test can spoil one property at a time; appendPem then reads the result and the pool's
 * der list shows what was kept. The last test goes on to poolStore and lets OpenSSL verify server
 * certificates against the store. certA and certB are shared between tests, the pools are not.
 */
#include "inspect/cert_pool.hpp"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/test_pki.hpp"

using testkit::makeCert;
using testkit::makeKeyPem;

namespace {

// Made on the first call and kept, so a later call gives the same bytes, which the duplicate
// checks rely on.
const testkit::TestCert& certA() {
  static const testkit::TestCert c = makeCert("Unit Test Root A");
  return c;
}
const testkit::TestCert& certB() {
  static const testkit::TestCert c = makeCert("Unit Test Root B");
  return c;
}

// The PEM of a certificate with a header line inserted after its BEGIN line.
std::string withHeader(const std::string& pem) {
  // The inserted line has a colon, so nextPemBlock takes it for a header; the empty line after it
  // has none and ends the headers. The body stays intact, so it is hasHeaders alone that makes
  // appendPem skip the block.
  std::size_t eol = pem.find('\n');
  return pem.substr(0, eol + 1) + "Proc-Type: 4,ENCRYPTED\n\n" + pem.substr(eol + 1);
}

// Keeps the body's last line feed, because the scanner finds an END line only at the start of a
// line.
std::string base64Body(const std::string& pem) {
  std::size_t begin = pem.find('\n') + 1;
  std::size_t end = pem.find("-----END");
  return pem.substr(begin, end - begin);
}

// body must be empty or end in a line feed, or the END line would not start a line.
std::string block(const std::string& type, const std::string& body) {
  return "-----BEGIN " + type + "-----\n" + body + "-----END " + type + "-----\n";
}

}  // namespace

TEST(CertPool, AddsEachCertificateOnce) {
  CertPool pool;
  addCertificate(pool, certA().der);
  addCertificate(pool, certB().der);
  addCertificate(pool, certA().der);
  ASSERT_EQ(pool.der.size(), 2u);
  EXPECT_EQ(pool.der[0], certA().der);
  EXPECT_EQ(pool.der[1], certB().der);
}

TEST(CertPool, DecodesTheKeyOfEveryKindOfRoot) {
  struct Kind {
    const char* name;
    testkit::KeyKind kind;
    int type;
    int securityBits;  // what verification checks against its level
  } kinds[] = {{"RSA", testkit::KeyKind::Rsa, EVP_PKEY_RSA, 112},
               {"RSA-PSS", testkit::KeyKind::RsaPss, EVP_PKEY_RSA_PSS, 112},
               {"ECDSA P-256", testkit::KeyKind::P256, EVP_PKEY_EC, 128},
               {"ECDSA P-384", testkit::KeyKind::P384, EVP_PKEY_EC, 192},
               {"Ed25519", testkit::KeyKind::Ed25519, EVP_PKEY_ED25519, 128}};
  for (const Kind& k : kinds) {
    testkit::TestPki pki = testkit::makePki("resolver.test", std::string(k.name) + " Root", {}, {}, k.kind);
    ASSERT_EQ(pki.caPool.decoded.size(), 1u) << k.name;
    X509* root = pki.caPool.decoded[0];
    ASSERT_NE(root, nullptr) << k.name;
    EVP_PKEY* key = X509_get0_pubkey(root);
    ASSERT_NE(key, nullptr) << k.name;
    EXPECT_EQ(EVP_PKEY_get_id(key), k.type) << k.name;
    EXPECT_EQ(EVP_PKEY_get_security_bits(key), k.securityBits) << k.name;
    // EVP_PKEY_eq can also return negative values, for keys of different types for instance, so
    // only 1 means equal.
    EXPECT_EQ(EVP_PKEY_eq(key, pki.caKey.get()), 1) << k.name;
    // Self-signed: its own key verifies its signature.
    EXPECT_NE(X509_get_extension_flags(root) & EXFLAG_SS, 0u) << k.name;
    EXPECT_EQ(X509_verify(root, key), 1) << k.name;
    EXPECT_EQ(X509_verify(pki.server.get(), key), 1) << k.name;
  }
}

TEST(AppendPem, OneCertificate) {
  CertPool pool;
  EXPECT_TRUE(appendPem(pool, certA().pem));
  ASSERT_EQ(pool.der.size(), 1u);
  EXPECT_EQ(pool.der[0], certA().der);
}

TEST(AppendPem, BundleWithTextAroundAndDuplicates) {
  CertPool pool;
  // "Subject: A" has a colon but stands outside a block, so it is no header. The second copy of A
  // begins right where B's END line was consumed, with no line feed left before it: the case for
  // nextPemBlock's starts_with branch. Three blocks decode, two are kept.
  std::string text = "# comment\nSubject: A\n" + certA().pem + "\nsome text\n" + certB().pem + certA().pem + "trailer";
  EXPECT_TRUE(appendPem(pool, text));
  EXPECT_EQ(pool.der.size(), 2u);
}

TEST(AppendPem, AlreadyPresentStillCountsAsParsed) {
  CertPool pool;
  addCertificate(pool, certA().der);
  // True comes from the block having decoded, whatever addDecoded then does with the duplicate.
  EXPECT_TRUE(appendPem(pool, certA().pem));
  EXPECT_EQ(pool.der.size(), 1u);
}

TEST(AppendPem, NothingUsable) {
  CertPool pool;
  EXPECT_FALSE(appendPem(pool, ""));
  EXPECT_FALSE(appendPem(pool, "no pem here\n"));
  EXPECT_FALSE(appendPem(pool, makeKeyPem()));                 // a private key only
  EXPECT_FALSE(appendPem(pool, withHeader(certA().pem)));      // header lines
  EXPECT_FALSE(appendPem(pool, block("TRUSTED CERTIFICATE", base64Body(certA().pem))));
  EXPECT_FALSE(appendPem(pool, block("X509 CERTIFICATE", base64Body(certA().pem))));
  EXPECT_FALSE(appendPem(pool, block("CERTIFICATE", "aGVsbG8gd29ybGQ=\n")));  // not DER X.509
  // END follows BEGIN directly, so the content is zero bytes, which decode to no certificate.
  EXPECT_FALSE(appendPem(pool, block("CERTIFICATE", "")));
  EXPECT_TRUE(pool.der.empty());
}

TEST(AppendPem, BadBlocksDoNotHideLaterGoodOnes) {
  const std::string good = certB().pem;
  const std::string body = base64Body(certA().pem);
  // Cutting three characters drops the line feed and two of the last quantum, leaving two sextets
  // without padding. If body happens to need no padding, the four extra characters decode to three
  // trailing bytes and decode refuses them instead. Without an END line, the scanner first pairs
  // this BEGIN with the good block's END and fails on the dashes in between; it finds the good
  // block only because it resumes right after the BEGIN line.
  const std::string bad[] = {
      withHeader(certA().pem),                                   // header lines
      block("CERTIFICATE", "!!!!" + body),                        // not base64
      block("CERTIFICATE", body.substr(0, body.size() - 3) + "\n"),  // unfinished quantum
      block("CERTIFICATE", body + "QUJD\n"),                      // data after the padding
      block("CERTIFICATE", "aGVsbG8gd29ybGQ=\n"),                 // base64 but not a certificate
      "-----BEGIN CERTIFICATE-----\n" + body,                     // no END line
      "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICAT-----\n",   // END of another type
      "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE----- x\n",  // text after END
      "-----BEGIN CERTIFICATE\n" + body + "-----END CERTIFICATE-----\n",  // BEGIN line not closed
      makeKeyPem(),
  };
  // A new pool for each string, so a size of 1 also shows that the bad block added nothing.
  for (const std::string& b : bad) {
    CertPool pool;
    EXPECT_TRUE(appendPem(pool, b + good)) << b;
    ASSERT_EQ(pool.der.size(), 1u) << b;
    EXPECT_EQ(pool.der[0], certB().der) << b;
  }
}

TEST(AppendPem, TrailingBytesAfterTheCertificateAreRejected) {
  CertPool pool;
  // d2i_X509 stops where the certificate ends, one byte short of the end of der, so decode sees
  // that it is not whole.
  std::string der = certA().der + std::string(1, '\0');
  // Encode with OpenSSL's base64 to build the block.
  std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
  // EVP_EncodeBlock writes four characters for every three bytes begun, then a NUL that its result
  // does not count: 10 bytes need 4 * 4 + 1 = 17, and the resize drops the NUL.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()));
  b64.resize(static_cast<std::size_t>(n));
  EXPECT_FALSE(appendPem(pool, block("CERTIFICATE", b64 + "\n")));
  // The same without the extra byte, on one long line, is fine.
  std::string ok(4 * ((certA().der.size() + 2) / 3) + 1, '\0');
  n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(ok.data()),
                      reinterpret_cast<const unsigned char*>(certA().der.data()),
                      static_cast<int>(certA().der.size()));
  ok.resize(static_cast<std::size_t>(n));
  EXPECT_TRUE(appendPem(pool, block("CERTIFICATE", ok + "\n")));
}

TEST(AppendPem, LineEndingsAndWhitespace) {
  std::string crlf;
  for (char c : certA().pem) {
    if (c == '\n') crlf += "\r\n";
    else crlf.push_back(c);
  }
  CertPool pool;
  EXPECT_TRUE(appendPem(pool, crlf));
  // Spaces and tabs inside the body and after the lines are ignored.
  std::string body = base64Body(certB().pem);
  std::string spaced;
  // The space after each "A" breaks up runs of four, so base64Decode has to carry a quantum across
  // blanks one character at a time.
  for (char c : body) {
    if (c == '\n') spaced += " \t ";
    spaced.push_back(c);
    if (c == 'A') spaced += " ";
  }
  // The text ends in a tab without a line feed; getLine then takes all that is left as the line
  // and trims it.
  EXPECT_TRUE(appendPem(pool, "-----BEGIN CERTIFICATE-----  \n" + spaced + "-----END CERTIFICATE-----\t"));
  EXPECT_EQ(pool.der.size(), 2u);
}

TEST(PoolStore, FindsEachIssuerWhereverItStandsInThePool) {
  // Five roots, each in turn the issuer, and a leaf whose issuer is absent.
  std::vector<testkit::TestPki> pkis;
  CertPool pool;
  for (const char* name : {"Probe Test CA", "Other Test CA", "Third Test CA", "Another Test CA", "Last Test CA"}) {
    pkis.push_back(testkit::makePki("resolver.test", name));
    addCertificates(pool, pkis.back().caPool);
  }
  testkit::TestPki stranger = testkit::makePki("resolver.test", "Stranger Test CA");
  // Taken only once the pool is full: adding a certificate resets pool.store, and this plain
  // pointer does not keep the store alive.
  X509_STORE* store = poolStore(pool);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(poolStore(pool), store) << "built once";
  // The stranger goes first, so its lookup misses before any root has been added to the store. The
  // pointers into pkis are taken after its last push_back, which could have moved the elements.
  std::vector<const testkit::TestPki*> leaves{&stranger};
  for (const testkit::TestPki& pki : pkis) leaves.push_back(&pki);
  for (std::size_t at = 0; at < leaves.size(); ++at) {
    const testkit::TestPki* leaf = leaves[at];
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // No untrusted certificates are passed (nullptr), so the issuer can come only from the store's
    // lookup.
    ASSERT_TRUE(X509_STORE_CTX_init(ctx.get(), store, leaf->server.get(), nullptr));
    int ok = X509_verify_cert(ctx.get());
    if (leaf == &stranger) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    } else {
      EXPECT_EQ(ok, 1) << at << ": " << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    }
  }
}
