// The core's client as each Go release has it: what its hello offers, and
// which servers it takes, through the report's own DoT and DoH clients.
#include "probes/client_hello.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "probes/doh_probe.hpp"
#include "probes/go_profile.hpp"
#include "probes/tls_handshake.hpp"
#include "testing/client_hello_reader.hpp"
#include "testing/loopback_server.hpp"
#include "testing/test_pki.hpp"

using namespace std::chrono_literals;
using testkit::HelloFields;

namespace {

constexpr char kName[] = "one.one.one.one";
constexpr CpuFeatures kAesNi{.aes = true, .carrylessMultiply = true, .sse41Ssse3 = true};

// A Go release's client on x86-64 with AES-NI, or on ARMv7 (no AES-GCM in hardware).
GoProfile withAes(const char* version, const char* godebug = "") { return goProfile(version, godebug, "amd64", kAesNi); }
GoProfile armv7(const char* version) { return goProfile(version, "", "arm", {}); }

// The hellos that the clients started by run send to a listener that reads
// each and closes.
std::vector<HelloFields> hellosOf(int connections, const std::function<void(const std::string& port)>& run) {
  std::mutex mutex;
  std::vector<HelloFields> hellos;
  testkit::LoopbackServer server(
      [&](testkit::Conn& c) {
        std::optional<HelloFields> hello = testkit::readClientHello(c);
        std::lock_guard<std::mutex> lock(mutex);
        if (hello) hellos.push_back(*hello);
      },
      connections);
  run(std::to_string(server.port()));
  std::lock_guard<std::mutex> lock(mutex);
  return hellos;
}

HelloFields dotHello(const GoProfile& profile) {
  std::vector<HelloFields> hellos = hellosOf(1, [&](const std::string& port) {
    tlsHandshake(TlsEndpoint{"127.0.0.1", port, kName}, nullptr, 5000ms, profile);
  });
  return hellos.empty() ? HelloFields{} : hellos[0];
}

std::string fields(const HelloFields& h) {
  return "bytes=" + std::to_string(h.bytes) + "\nversions=" + h.versions + "\nsuites=" + h.suites +
         "\ngroups=" + h.groups + "\nkeyshares=" + h.keyShares + "\nsigalgs=" + h.sigalgs + "\nalpn=" + h.alpn +
         "\nsni=" + h.serverName + "\nextensions=" + h.extensions;
}

}  // namespace

// Each field as Go's own client of that release sent it, captured with the
// same server name (ours offers X25519MLKEM768, 0x11ec, where Go 1.23 offers
// the draft X25519Kyber768Draft00, 0x6399, of the same size).
TEST(ClientHello, EachReleaseOffersWhatItsGoClientOffers) {
  const std::string sigalgs = "0804,0403,0807,0805,0806,0401,0501,0601,0503,0603,0201,0203";
  const std::string classic = "001d,0017,0018,0019";
  struct Case {
    GoProfile profile;
    std::size_t bytes;
    std::string suites, groups, keyShares, extensions;
  };
  const std::string old = "0000,0005,000a,000b,000d,ff01,0012,002b,0033";
  const std::string oldEms = "0000,0005,000a,000b,000d,ff01,0017,0012,002b,0033";
  const std::string new123 = "0000,000b,ff01,0017,0012,0005,000a,000d,002b,0033";
  for (const Case& c : {
           Case{withAes("go1.19.8"), 258,
                "c02b,c02f,c02c,c030,cca9,cca8,c009,c013,c00a,c014,009c,009d,002f,0035,c012,000a,1301,1302,1303",
                classic, "001d:32", old},
           Case{armv7("go1.19.8"), 258,
                "cca9,cca8,c02b,c02f,c02c,c030,c009,c013,c00a,c014,009c,009d,002f,0035,c012,000a,1303,1301,1302",
                classic, "001d:32", old},
           Case{withAes("go1.21.13"), 262,
                "c02b,c02f,c02c,c030,cca9,cca8,c009,c013,c00a,c014,009c,009d,002f,0035,c012,000a,1301,1302,1303",
                classic, "001d:32", oldEms},
           Case{withAes("go1.22.12"), 252, "c02b,c02f,c02c,c030,cca9,cca8,c009,c013,c00a,c014,c012,1301,1302,1303",
                classic, "001d:32", oldEms},
           Case{withAes("go1.23.5"), 1472, "c02b,c02f,c02c,c030,cca9,cca8,c009,c013,c00a,c014,1301,1302,1303",
                "11ec," + classic, "11ec:1216,001d:32", new123},
           Case{withAes("go1.24.4"), 1472, "c02b,c02f,c02c,c030,cca9,cca8,c009,c013,c00a,c014,1301,1302,1303",
                "11ec," + classic, "11ec:1216,001d:32", new123},
           Case{armv7("go1.24.4"), 1472, "cca9,cca8,c02b,c02f,c02c,c030,c009,c013,c00a,c014,1303,1301,1302",
                "11ec," + classic, "11ec:1216,001d:32", new123},
       }) {
    HelloFields expected{.bytes = c.bytes, .versions = "0304,0303", .suites = c.suites, .groups = c.groups,
                         .sigalgs = sigalgs, .keyShares = c.keyShares, .alpn = "", .serverName = kName,
                         .extensions = c.extensions};
    EXPECT_EQ(fields(dotHello(c.profile)), fields(expected)) << "Go 1." << c.profile.release;
  }
}

TEST(ClientHello, DefaultGodebugOfAnOlderGoLineChangesTheHello) {
  const HelloFields h = dotHello(withAes("go1.24.4", "tlsmlkem=0,tls3des=1,tlsrsakex=1"));
  EXPECT_EQ(h.suites, "c02b,c02f,c02c,c030,cca9,cca8,c009,c013,c00a,c014,009c,009d,002f,0035,c012,000a,1301,1302,1303");
  EXPECT_EQ(h.groups, "001d,0017,0018,0019");
  EXPECT_EQ(h.keyShares, "001d:32");
  EXPECT_EQ(h.extensions, "0000,000b,ff01,0017,0012,0005,000a,000d,002b,0033");
}

// The transport with the bundle is a blank one (no ALPN); the default one
// offers h2 and http/1.1, unless http2client=0 turns HTTP/2 off. An address
// is never sent as a server name.
TEST(ClientHello, DohOffersAlpnOnlyThroughTheDefaultTransport) {
  const CertPool anyBundle;
  struct Case {
    GoProfile profile;
    bool bundle;
    std::string alpn, extensions;
  };
  for (const Case& c : {
           Case{withAes("go1.19.8"), true, "", "0005,000a,000b,000d,ff01,0012,002b,0033"},
           Case{withAes("go1.19.8"), false, "h2,http/1.1", "0005,000a,000b,000d,ff01,0010,0012,002b,0033"},
           Case{withAes("go1.24.4"), false, "h2,http/1.1", "000b,ff01,0017,0012,0005,000a,000d,0010,002b,0033"},
           Case{withAes("go1.24.4", "http2client=0"), false, "", "000b,ff01,0017,0012,0005,000a,000d,002b,0033"},
       }) {
    std::vector<HelloFields> hellos = hellosOf(1, [&](const std::string& port) {
      DohLimits limits;
      limits.overall = 3000ms;
      dohStatus("https://127.0.0.1:" + port + "/dns-query", c.bundle ? &anyBundle : nullptr, c.profile, limits);
    });
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].alpn, c.alpn) << "Go 1." << c.profile.release << " bundle " << c.bundle;
    EXPECT_EQ(hellos[0].extensions, c.extensions) << "Go 1." << c.profile.release << " bundle " << c.bundle;
    EXPECT_EQ(hellos[0].serverName, "");
  }
}

namespace {

// A server and what each release's client makes of it: the suite it gets,
// or "" for a failed handshake.
struct Verdict {
  const char* server;
  std::function<void(SSL_CTX*)> tune;
  bool rsa = false;  // the server's key is RSA (else P-256)
  std::function<std::string(const GoProfile&)> expected;
};

void tls12(SSL_CTX* ctx, const char* suites) {
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, suites);
}

}  // namespace

// Each rule that decides a handshake, against servers that leave the client
// one way through: what the profile says its Go client takes. (Servers of
// groups the library is not built to offer, X448 or ML-KEM alone, are in the
// end-to-end verdicts, against Go's own clients.)
TEST(ClientHello, EachReleaseTakesTheServersItsGoClientTakes) {
  const testkit::TestPki ec = testkit::makePki(kName);
  const testkit::TestPki rsa = testkit::makePki(kName, "Probe Test CA", {}, {}, testkit::KeyKind::P256, testkit::KeyKind::Rsa);
  const auto always = [](const char* suite) { return [suite](const GoProfile&) { return std::string(suite); }; };
  const std::vector<Verdict> servers = {
      {"TLS 1.3, the client's order", [](SSL_CTX*) {}, false,
       [](const GoProfile& p) { return p.aesGcmHardware ? "TLS_AES_128_GCM_SHA256" : "TLS_CHACHA20_POLY1305_SHA256"; }},
      {"TLS 1.3, its own order (AES-256 first)",
       [](SSL_CTX* ctx) {
         SSL_CTX_set_ciphersuites(ctx, "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
         SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
       },
       false, always("TLS_AES_256_GCM_SHA384")},
      {"TLS 1.2, ECDHE-GCM", [](SSL_CTX* ctx) { tls12(ctx, "ECDHE-ECDSA-AES256-GCM-SHA384"); }, false,
       always("TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384")},
      {"TLS 1.2, ChaCha20 only", [](SSL_CTX* ctx) { tls12(ctx, "ECDHE-ECDSA-CHACHA20-POLY1305"); }, false,
       always("TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256")},
      {"TLS 1.2, CBC-SHA only", [](SSL_CTX* ctx) { tls12(ctx, "ECDHE-ECDSA-AES128-SHA"); }, false,
       always("TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA")},
      {"TLS 1.2, CBC-SHA256 only", [](SSL_CTX* ctx) { tls12(ctx, "ECDHE-ECDSA-AES128-SHA256"); }, false, always("")},
      {"TLS 1.2, RSA key exchange only", [](SSL_CTX* ctx) { tls12(ctx, "AES128-GCM-SHA256"); }, true,
       [](const GoProfile& p) { return p.rsaKeyExchange ? "TLS_RSA_WITH_AES_128_GCM_SHA256" : ""; }},
      {"TLS 1.2, 3DES only", [](SSL_CTX* ctx) { tls12(ctx, "ECDHE-RSA-DES-CBC3-SHA"); }, true,
       [](const GoProfile& p) { return p.tripleDes ? "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA" : ""; }},
      {"TLS 1.2, SHA-1 signatures only",
       [](SSL_CTX* ctx) {
         tls12(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256");
         SSL_CTX_set1_sigalgs_list(ctx, "ECDSA+SHA1");
       },
       false, always("TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256")},
      {"P-384 only (a HelloRetryRequest)", [](SSL_CTX* ctx) { SSL_CTX_set1_groups_list(ctx, "P-384"); }, false,
       [](const GoProfile& p) { return p.aesGcmHardware ? "TLS_AES_128_GCM_SHA256" : "TLS_CHACHA20_POLY1305_SHA256"; }},
  };
  for (const GoProfile& profile : {withAes("go1.19.8"), withAes("go1.21.13"), withAes("go1.22.12"),
                                   withAes("go1.23.5"), withAes("go1.24.4"), armv7("go1.24.4"),
                                   withAes("go1.24.4", "tlsrsakex=1,tls3des=1")}) {
    for (const Verdict& v : servers) {
      const testkit::TestPki& pki = v.rsa ? rsa : ec;
      testkit::LoopbackServer server([](testkit::Conn&) {}, 1, &pki, 16, v.tune);
      Result<std::string> got = tlsHandshake(TlsEndpoint{"127.0.0.1", std::to_string(server.port()), kName},
                                             &pki.caPool, 5000ms, profile).suite;
      EXPECT_EQ(got ? *got : "", v.expected(profile))
          << v.server << ", Go 1." << profile.release << (got ? "" : ": " + got.error().text);
    }
  }
}
