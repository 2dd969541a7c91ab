/*
 * Runs tlsHandshake against servers on the loopback address and checks the suite it returns or the
 * text of its failure, and in some tests clockOnly. A server test builds its certificates first,
 * then starts a LoopbackServer whose handler decides how the connection goes, then connects to its
 * port. Passing a pool asks for verification and passing nullptr turns it off; several tables run
 * both ways. The server gets its certificates by pointer, so they are declared before it and
 * outlive it. suiteName is tested on its own, without a connection.
 */
#include "probes/tls_handshake.hpp"

// Fixture layouts and certificate specs name only the fields that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include "testing/loopback_server.hpp"
#include "testing/small_stack.hpp"
#include "probes/go_profile.hpp"

namespace {

// The newest Go client, which the servers here all serve.
const GoProfile kProfile = goProfile("", "");

using namespace testkit;
using std::chrono::milliseconds;

// Long enough that a handshake expected to succeed does not depend on the machine's speed; the
// timeout tests pass 1000 ms of their own.
constexpr milliseconds kLimit{10000};

// The default name is the one the test certificates are issued for, so a test passes another only
// when the name is what it checks.
TlsEndpoint loopback(std::uint16_t port, std::string serverName = "resolver.test") {
  return TlsEndpoint{"127.0.0.1", std::to_string(port), std::move(serverName)};
}

// A server given a TestPki has its TLS session ready when the handler runs (SendsTheServerName
// reads from it), so doing nothing is enough for a client that sends nothing afterwards.
void handshakeOnly(Conn&) {}

}  // namespace

TEST(TlsHandshake, VerifiesChainAndNameAgainstTheRoots) {
  TestPki pki = makePki("resolver.test");
  // The same server name under another issuer, so the "another CA" row can fail only on the chain.
  TestPki other = makePki("resolver.test", "Other Test CA");
  // The server's certificate without its CA: being in the pool makes it an anchor itself, and the
  // chain may end there.
  CertPool leafOnly;
  appendPem(leafOnly, pemOf(pki.server.get()));
  // An empty pool is not nullptr: it still asks for verification, which then has nothing to
  // succeed with.
  const CertPool empty;
  struct Case {
    const char* name;
    const CertPool* roots;
    std::string serverName;
    bool ok;
  } cases[] = {
      {"the issuing CA", &pki.caPool, "resolver.test", true},
      {"an address as the name", &pki.caPool, "127.0.0.1", true},
      {"the server certificate itself", &leafOnly, "resolver.test", true},
      {"another CA", &other.caPool, "resolver.test", false},
      {"no roots at all", &empty, "resolver.test", false},
      {"a name the certificate lacks", &pki.caPool, "other.test", false},
      {"a name that only shares the suffix", &pki.caPool, "test", false},
      {"no verification", nullptr, "other.test", true},
  };
  for (const Case& c : cases) {
    LoopbackServer server(handshakeOnly, 1, &pki);
    Result<std::string> got = tlsHandshake(loopback(server.port(), c.serverName), c.roots, kLimit, kProfile).suite;
    if (c.ok) {
      // A streamed message is evaluated only when its assertion fails, so error() is read only
      // when there is an error, and *got below only when there is a suite.
      ASSERT_TRUE(got) << c.name << ": " << got.error().text;
      // The suite is left to the negotiation, so only the prefix is checked.
      EXPECT_TRUE(got->starts_with("TLS_")) << c.name << ": " << *got;
    } else {
      ASSERT_FALSE(got) << c.name << ": " << *got;
      // Chain faults and name faults share this phrase; the reasons that follow it are compared in
      // the validity period test below.
      EXPECT_NE(got.error().text.find("certificate verify failed"), std::string::npos) << c.name << ": " << got.error().text;
    }
  }
}

TEST(TlsHandshake, VerifiesAgainstRootsOfEveryKeyType) {
  // The roots' and the server's key types the core verifies (an RSA-PSS
  // key it refuses: see TrustAsTheCore.KeysAndSignatures).
  struct Kind {
    const char* name;
    // ca signs the certificate and server is the key inside it. Every row keeps at least one of
    // them at P-256, so a failing row points at the other.
    KeyKind ca, server;
  } kinds[] = {{"RSA root", KeyKind::Rsa, KeyKind::P256},         {"ECDSA P-256 root", KeyKind::P256, KeyKind::P256},
               {"ECDSA P-384 root", KeyKind::P384, KeyKind::P256}, {"Ed25519 root", KeyKind::Ed25519, KeyKind::P256},
               {"P-384 server", KeyKind::P256, KeyKind::P384},     {"RSA-2048 server", KeyKind::P256, KeyKind::Rsa},
               {"Ed25519 server", KeyKind::P256, KeyKind::Ed25519}};
  for (const Kind& k : kinds) {
    TestPki pki = makePki("resolver.test", "Probe Test CA", {}, {}, k.ca, k.server);
    // The same name and kind of key, another key: its signatures do not verify.
    TestPki impostor = makePki("resolver.test", "Probe Test CA", {}, {}, k.ca);
    {
      LoopbackServer server(handshakeOnly, 1, &pki);
      Handshake got = tlsHandshake(loopback(server.port()), &pki.caPool, kLimit, kProfile);
      EXPECT_TRUE(got.suite) << k.name << ": " << got.suite.error().text;
    }
    {
      // The server presents the same certificates as above; only the client's roots differ.
      LoopbackServer server(handshakeOnly, 1, &pki);
      Handshake got = tlsHandshake(loopback(server.port()), &impostor.caPool, kLimit, kProfile);
      ASSERT_FALSE(got.suite) << k.name;
      // The issuer is found by its name and then fails on its key, hence a signature failure and
      // not the "unable to get local issuer certificate" that a CA of another name gives.
      EXPECT_EQ(got.suite.error().text, "tls handshake: certificate verify failed: certificate signature failure")
          << k.name;
    }
  }
}

TEST(TlsHandshake, TellsACertificateOutsideItsValidityPeriodFromOtherFaults) {
  constexpr long kDay = 3600L * 24;
  // Start and end as offsets in seconds: expired runs from 30 days ago (-2592000) to one day ago
  // (-86400), notYetValid from one day ahead to 30 days ahead.
  const Validity current{}, expired{-30 * kDay, -kDay}, notYetValid{kDay, 30 * kDay};
  struct Case {
    const char* name;
    Validity ca, server;
    std::string serverName;
    // When false, the client gets the pool of a CA with another name, which adds a second fault to
    // the row.
    bool trustedCa;
    std::string wantFailure;  // empty: verified
    // True only where the server's own certificate is outside its period and nothing else is
    // wrong. An expired CA over a valid server certificate leaves it false, and a wrong name or
    // unknown CA both clears it and takes over the failure text.
    bool clockOnly;
  } cases[] = {
      {"all valid", current, current, "resolver.test", true, "", false},
      {"expired server certificate", current, expired, "resolver.test", true, "certificate has expired", true},
      {"server certificate not yet valid", current, notYetValid, "resolver.test", true, "certificate is not yet valid",
       true},
      {"expired CA, server certificate valid", expired, current, "resolver.test", true, "certificate has expired",
       false},
      {"expired CA and server certificate", expired, expired, "resolver.test", true, "certificate has expired", true},
      {"CA not yet valid, server certificate valid", notYetValid, current, "resolver.test", true,
       "certificate is not yet valid", false},
      {"both not yet valid (a clock in 1970)", notYetValid, notYetValid, "resolver.test", true,
       "certificate is not yet valid", true},
      {"expired, and a name the certificate lacks", current, expired, "other.test", true,
       "hostname mismatch", false},
      {"expired, and an unknown CA", current, expired, "resolver.test", false,
       "unable to get local issuer certificate", false},
  };
  for (const Case& c : cases) {
    TestPki pki = makePki("resolver.test", "Probe Test CA", c.ca, c.server);
    TestPki other = makePki("resolver.test", "Other Test CA");
    LoopbackServer server(handshakeOnly, 1, &pki);
    Handshake got = tlsHandshake(loopback(server.port(), c.serverName), c.trustedCa ? &pki.caPool : &other.caPool, kLimit, kProfile);
    if (c.wantFailure.empty()) {
      EXPECT_TRUE(got.suite) << c.name << ": " << got.suite.error().text;
    } else {
      // If the handshake succeeds against expectation, the suite's name is compared instead, so
      // the row fails and shows it without reading an error that is not there.
      EXPECT_EQ(got.suite ? *got.suite : got.suite.error().text,
                "tls handshake: certificate verify failed: " + c.wantFailure)
          << c.name;
    }
    EXPECT_EQ(got.clockOnly, c.clockOnly) << c.name;
  }
}

TEST(TlsHandshake, BlamesTheChainOnlyWhenItEndedTheHandshake) {
  // A TLS 1.2 server that demands a client certificate ends the handshake
  // with an alert after its own certificate has arrived (and been judged).
  constexpr long kDay = 3600L * 24;
  TestPki pki = makePki("resolver.test");
  // Only the server's certificate is expired. In the table above that alone sets clockOnly; here
  // the server's alert ends the handshake, so it must stay false.
  TestPki expired = makePki("resolver.test", "Probe Test CA", {}, {-30 * kDay, -kDay});
  // The handler refers to the TestPki and does not copy it, so the argument must outlive the
  // server that runs the handler.
  auto demanding = [](const TestPki& serving) {
    return [&serving](Conn& c) {
      // These servers are started without a TestPki, so the handler does the server side of TLS
      // itself on the bare descriptor.
      std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
      // In TLS 1.3 the client finishes before the server has judged the client's certificate, so
      // the refusal would come after a successful handshake. In TLS 1.2 the server's Finished
      // comes last, and the alert arrives in its place.
      SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
      SSL_CTX_use_certificate(ctx.get(), serving.server.get());
      SSL_CTX_use_PrivateKey(ctx.get(), serving.serverKey.get());
      // SSL_VERIFY_PEER alone only asks for a certificate and lets a client without one continue;
      // the second flag turns its absence into a failure.
      SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      SSL* ssl = SSL_new(ctx.get());
      SSL_set_fd(ssl, c.fd);
      SSL_accept(ssl);
      // SSL_set_fd attaches the descriptor without taking ownership, so this leaves c.fd open.
      SSL_free(ssl);
      // The failed accept leaves entries in this thread's error queue, where a later OpenSSL call
      // could be blamed for them.
      ERR_clear_error();
    };
  };
  struct Case {
    const char* name;
    const TestPki* serving;
    const CertPool* roots;
  } cases[] = {
      {"unverified", &pki, nullptr},
      {"verified", &pki, &pki.caPool},
      {"verified, the server certificate expired", &expired, &expired.caPool},
  };
  for (const Case& c : cases) {
    LoopbackServer server(demanding(*c.serving));
    Handshake got = tlsHandshake(loopback(server.port()), c.roots, kLimit, kProfile);
    ASSERT_FALSE(got.suite) << c.name << ": " << *got.suite;
    EXPECT_TRUE(got.suite.error().text.starts_with("tls handshake: ")) << c.name << ": " << got.suite.error().text;
    // The fragment covers both "verify" and "verification": no wording may put the blame on the
    // chain.
    EXPECT_EQ(got.suite.error().text.find("verif"), std::string::npos) << c.name << ": " << got.suite.error().text;
    EXPECT_FALSE(got.clockOnly) << c.name;
  }
}

TEST(TlsHandshake, WithinA64KiBStack) {
  if (!stackSizesHold()) GTEST_SKIP() << "frames are larger in this build";
  TestPki pki = makePki("resolver.test");
  // Started outside the lambda, so the limited run of 65536 bytes holds the client's side of the
  // handshake and not the server's setup.
  LoopbackServer server(handshakeOnly, 1, &pki);
  EXPECT_TRUE(runsWithinStack(64 << 10, [&] { return tlsHandshake(loopback(server.port()), &pki.caPool, kLimit, kProfile).suite.has_value(); }));
}

// Go's client parses every certificate the server sends and needs a key it
// can use in the server's own, verification or not; the unverified attempt
// tells a server the core cannot use from one it only cannot verify. A
// server whose own key is RSA-PSS finds no signature algorithm among those
// Go offers and ends the handshake itself, as with Go's client.
TEST(TlsHandshake, WithoutVerificationStillRefusesCertificatesTheCoreCannotUse) {
  const std::string serverRefuses = "tls handshake: ssl/tls alert handshake failure";
  const std::string unparsed = "tls handshake: failed to parse certificate from server: x509: unsupported elliptic curve";
  struct Case {
    KeyKind server;
    // The key that signs the server's certificate; its own certificate is sent along in the chain.
    KeyKind intermediate;
    std::string expected;  // "": the handshake completes
  };
  // In the last row the server's own key is a plain P-256 one and the curve at fault is the
  // intermediate's, which shows that the rest of the chain is parsed too, even with verification
  // off.
  for (const Case& c : {Case{KeyKind::P256, KeyKind::P256, ""}, Case{KeyKind::Ed25519, KeyKind::P256, ""},
                        Case{KeyKind::Rsa1024, KeyKind::P384, ""}, Case{KeyKind::RsaPss, KeyKind::P256, serverRefuses},
                        Case{KeyKind::P256, KeyKind::BrainpoolP256, unparsed}}) {
    const Issued root = issue({.commonName = "Root", .ca = true}, nullptr);
    const Issued inter = issue({.commonName = "Intermediate", .key = c.intermediate, .ca = true}, &root);
    // Not const like the other two, because its certificate and key are moved into pki.
    Issued leaf = issue({.commonName = "resolver.test", .altNames = "DNS:resolver.test", .key = c.server}, &inter);
    TestPki pki;
    pki.server = std::move(leaf.cert);
    pki.serverKey = std::move(leaf.key);
    // The chain holds a bare pointer and inter stays the owner, so inter must outlive the server.
    // The root is not sent, and with verification off nothing asks for it.
    pki.chain = {inter.cert.get()};
    LoopbackServer server(handshakeOnly, 1, &pki);
    Result<std::string> got = tlsHandshake(loopback(server.port()), nullptr, kLimit, kProfile).suite;
    EXPECT_EQ(got ? "" : got.error().text, c.expected) << keyName(c.server) << " under " << keyName(c.intermediate);
  }
}

TEST(TlsHandshake, SendsTheServerName) {
  TestPki pki = makePki("resolver.test");
  std::string seen;
  {
    LoopbackServer server([&seen](Conn& c) {
      const char* name = SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name);
      // The name is null when the client sent no SNI, and a std::string must not be assigned from
      // null.
      seen = name ? name : "(none)";
    }, 1, &pki);
    ASSERT_TRUE(tlsHandshake(loopback(server.port()), nullptr, kLimit, kProfile).suite);
  }  // the server's thread has ended
  EXPECT_EQ(seen, "resolver.test");
}

TEST(TlsHandshake, FailsWhenNoHandshakeCanBeMade) {
  TestPki pki = makePki("resolver.test");
  // The texts the core gives for the same servers (empty: any handshake failure).
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
    std::string want;
  } cases[] = {
      {"closes at once", [](Conn&) {}, ""},
      {"reads the client hello, then closes", [](Conn& c) {
         char buf[4096];
         // Taking the client hello first lets the close arrive as an orderly end of stream.
         // Closing with unread bytes can make TCP send a reset instead, so the row above fixes no
         // text.
         readSome(c, buf, sizeof buf, Clock::now() + std::chrono::seconds(5));
       }, "tls handshake: EOF"},
      {"answers in plain HTTP", answerGarbage, "tls handshake: first record does not look like a TLS handshake"},
      {"answers with other bytes", [](Conn& c) {
         char buf[4096];
         readSome(c, buf, sizeof buf, Clock::now() + std::chrono::seconds(5));
         // The first byte, "S" (0x53), is not a TLS record type, so the client can refuse the
         // reply from its first record.
         writeAll(c, "SSH-2.0-OpenSSH_9.2\r\n");
       }, "tls handshake: first record does not look like a TLS handshake"},
  };
  for (Case& c : cases) {
    // These servers never present a certificate, so the outcome must be the same with and without
    // roots. The casts give both list elements one type, which the loop needs.
    for (const CertPool* roots : {static_cast<const CertPool*>(&pki.caPool), static_cast<const CertPool*>(nullptr)}) {
      LoopbackServer server(c.handler);
      auto start = Clock::now();
      Result<std::string> got = tlsHandshake(loopback(server.port()), roots, kLimit, kProfile).suite;
      ASSERT_FALSE(got) << c.name << ": " << *got;
      if (c.want.empty()) {
        EXPECT_TRUE(got.error().text.starts_with("tls handshake: ")) << c.name << ": " << got.error().text;
      } else {
        EXPECT_EQ(got.error().text, c.want) << c.name;
      }
      // Half of kLimit: the client has to notice the fault itself and not merely run out of time.
      EXPECT_LT(secondsSince(start), 5.0) << c.name;
    }
  }
  const std::uint16_t port = closedPort();
  Result<std::string> refused = tlsHandshake(loopback(port), nullptr, kLimit, kProfile).suite;
  ASSERT_FALSE(refused);
  // The failure comes from connecting, before TLS begins, so the text starts with "dial tcp" and
  // the address and not with "tls handshake: ".
  EXPECT_EQ(refused.error().text, "dial tcp 127.0.0.1:" + std::to_string(port) + ": connection refused");
}

TEST(TlsHandshake, SilentServerFailsAtTheLimit) {
  // The connection is accepted and then left silent, so the time runs out inside the handshake and
  // the text says so.
  LoopbackServer server([](Conn& c) { holdOpen(c); });
  auto start = Clock::now();
  Result<std::string> got = tlsHandshake(loopback(server.port()), nullptr, milliseconds(1000), kProfile).suite;
  double seconds = secondsSince(start);
  ASSERT_FALSE(got) << *got;
  EXPECT_EQ(got.error().text, "tls handshake: i/o timeout");
  // The lower bound shows that the client really waited, with 50 ms of slack for timing; the upper
  // one leaves room for a slow machine.
  EXPECT_GE(seconds, 0.95);
  EXPECT_LT(seconds, 4.0);
}

TEST(TlsHandshake, ConnectionThatIsNeverAcceptedFailsAtTheLimit) {
  FullListener listener;
  auto start = Clock::now();
  Result<std::string> got = tlsHandshake(loopback(listener.port()), nullptr, milliseconds(1000), kProfile).suite;
  double seconds = secondsSince(start);
  ASSERT_FALSE(got) << *got;
  // Only the ending is compared, so the test does not depend on which step the text names before
  // it.
  EXPECT_TRUE(got.error().text.ends_with("i/o timeout")) << got.error().text;
  EXPECT_GE(seconds, 0.95);
  EXPECT_LT(seconds, 4.0);
}

TEST(SuiteName, IanaNameOrNumber) {
  EXPECT_EQ(suiteName("TLS_AES_128_GCM_SHA256", 0x1301), "TLS_AES_128_GCM_SHA256");
  EXPECT_EQ(suiteName(nullptr, 0xC02F), "0xC02F");
  EXPECT_EQ(suiteName("", 0x00FF), "0x00FF");
  // Small numbers are padded to four digits: 10 gives 0x000A.
  EXPECT_EQ(suiteName(nullptr, 0x000A), "0x000A");
}

// Go parses a negative serial number before 1.23 (and with
// x509negativeserial=1), and from 1.23 refuses the certificate that has one,
// verification or not.
TEST(TlsHandshake, ANegativeSerialNumberAsTheCoresGoReleaseParsesIt) {
  const std::string unparsed = "tls handshake: failed to parse certificate from server: x509: negative serial number";
  const Issued root = issue({.commonName = "Root", .ca = true}, nullptr);
  Issued leaf = issue({.commonName = "resolver.test", .altNames = "DNS:resolver.test", .serial = -1}, &root);
  TestPki pki;
  pki.server = std::move(leaf.cert);
  pki.serverKey = std::move(leaf.key);
  CertPool roots;
  // This chain is made with issue and not makePki, so the root is put into a pool by hand for the
  // verified runs.
  appendPem(roots, pemOf(root.cert.get()));
  struct Case {
    const char* version;
    const char* godebug;
    std::string expected;  // "": the handshake completes
  };
  // The first two releases lie on either side of the change; the last two rows use one release and
  // differ only in the setting that brings the old parsing back.
  for (const Case& c : {Case{"go1.22.12", "", ""}, Case{"go1.23.5", "", unparsed}, Case{"go1.24.4", "", unparsed},
                        Case{"go1.24.4", "x509negativeserial=1", ""}}) {
    // Parsing comes before verification, so a refused certificate gives the same text with and
    // without roots.
    for (const CertPool* pool : {static_cast<const CertPool*>(nullptr), static_cast<const CertPool*>(&roots)}) {
      LoopbackServer server(handshakeOnly, 1, &pki);
      Result<std::string> got =
          tlsHandshake(loopback(server.port()), pool, kLimit, goProfile(c.version, c.godebug)).suite;
      EXPECT_EQ(got ? "" : got.error().text, c.expected)
          << c.version << " " << c.godebug << (pool ? ", verified" : ", unverified");
    }
  }
}
