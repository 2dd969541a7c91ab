// The verified probes trust a server chain exactly when the core, a Go
// program, would. Each row is a server chain and a root set; both verified
// probes (our DNS-over-TLS client and libcurl's, through the same
// prepareClientContext) shake hands with a loopback server that sends the
// chain, and their verdicts are compared with a Go TLS client's verdict on
// the same certificates (tools/chain-verdicts), so that no expectation is
// typed by hand.
#include "probes/tls_client.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <sstream>

#include "probes/doh_probe.hpp"
#include "probes/tls_handshake.hpp"
#include "report/run.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace testkit;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kName[] = "dns.probe.test";  // the resolver's name in the rows
constexpr char kAddress[] = "127.0.0.1";
constexpr long kDay = 3600L * 24;
const Validity kExpired{-400 * kDay, -kDay}, kNotYetValid{kDay, 400 * kDay};

fs::path chainVerdictsProgram() {
  if (const char* path = std::getenv("LUMO_CHAIN_VERDICTS")) return path;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "build" / "chain-verdicts" / "chain-verdicts";
}

// One row: the roots the client trusts, what the server sends (its own
// certificate first) and the name the client asks for.
struct Row {
  std::string id;  // letters, digits and dashes
  std::vector<const Issued*> roots;
  std::vector<const Issued*> chain;
  std::string serverName = kName;
  std::string knownDifference;  // why our verdict stays unlike Go's; empty: none
};

Row row(std::string id, std::vector<const Issued*> roots, std::vector<const Issued*> chain,
        std::string serverName = kName) {
  Row made;
  made.id = std::move(id);
  made.roots = std::move(roots);
  made.chain = std::move(chain);
  made.serverName = std::move(serverName);
  return made;
}

// Keeps every certificate a table makes.
struct Certificates {
  std::deque<Issued> all;
  const Issued* make(const CertSpec& spec, const Issued* issuer = nullptr, KeyPtr key = nullptr) {
    all.push_back(issue(spec, issuer, std::move(key)));
    return &all.back();
  }
};

KeyPtr sameKey(EVP_PKEY* key) {
  EVP_PKEY_up_ref(key);
  return KeyPtr(key);
}
KeyPtr sameKey(const Issued& of) { return sameKey(of.key.get()); }

CertSpec caSpec(std::string name, KeyKind key = KeyKind::P256, Validity validity = {}) {
  CertSpec spec;
  spec.commonName = std::move(name);
  spec.key = key;
  spec.validity = validity;
  spec.ca = true;
  return spec;
}

// A server certificate as resolvers have them: the name as a DNS name,
// digitalSignature, serverAuth.
CertSpec leafSpec(std::string altNames = std::string("DNS:") + kName, KeyKind key = KeyKind::P256) {
  CertSpec spec;
  spec.commonName = kName;
  spec.altNames = std::move(altNames);
  spec.key = key;
  spec.keyUsage = "critical,digitalSignature";
  spec.extKeyUsage = "serverAuth";
  return spec;
}

// What our two verified probes made of a row.
struct Ours {
  Result<std::string> dot;
  Result<std::string> doh;
};

CertPtr shared(X509* cert) {
  X509_up_ref(cert);
  return CertPtr(cert);
}

Ours shakeHands(const Row& row) {
  TestPki pki;
  pki.server = shared(row.chain[0]->cert.get());
  EVP_PKEY_up_ref(row.chain[0]->key.get());
  pki.serverKey.reset(row.chain[0]->key.get());
  for (std::size_t i = 1; i < row.chain.size(); ++i) pki.chain.push_back(row.chain[i]->cert.get());
  CertPool roots;
  for (const Issued* root : row.roots) appendPem(roots, pemOf(root->cert.get()));
  // The DNS-over-TLS probe closes right after the handshake; the
  // DNS-over-HTTPS one sends its request.
  LoopbackServer server([](Conn& c) {
    if (!readRequestHead(c).empty()) writeAll(c, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }, 2, &pki);
  const std::string port = std::to_string(server.port());
  Ours ours;
  ours.dot = tlsHandshake(TlsEndpoint{kAddress, port, row.serverName}, &roots, milliseconds(10000)).suite;
  DohLimits limits;
  limits.overall = milliseconds(10000);
  if (row.serverName != kAddress) limits.connectTo = row.serverName + ":" + port + ":" + kAddress + ":" + port;
  ours.doh = dohStatus("https://" + row.serverName + ":" + port + "/dns-query", &roots, limits);
  ERR_clear_error();
  return ours;
}

std::string pemOfAll(const std::vector<const Issued*>& certs) {
  std::string pem;
  for (const Issued* c : certs) pem += pemOf(c->cert.get());
  return pem;
}

// The Go client's verdict on each row, by id: "ok" or its reason; empty when
// the program could not be run (the reason is then in failure).
std::map<std::string, std::string> goVerdicts(const std::vector<Row>& rows, std::string& failure) {
  TempDir dir;
  const std::string now = std::to_string(std::time(nullptr));
  for (const Row& row : rows) {
    dir.write(row.id + "/roots.pem", pemOfAll(row.roots));
    dir.write(row.id + "/chain.pem", pemOfAll(row.chain));
    dir.write(row.id + "/name", row.serverName + "\n");
    dir.write(row.id + "/time", now + "\n");
  }
  CommandOutcome run = runCommand(chainVerdictsProgram().string(), {dir.path.string()});
  if (!run.status) {
    failure = run.status.error().text + ": " + run.output;
    return {};
  }
  std::map<std::string, std::string> verdicts;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) verdicts[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return verdicts;
}

std::string shown(const Result<std::string>& r) { return r ? "ok (" + *r + ")" : "fails: " + r.error().text; }

// Every row's verdicts, ours against Go's.
void expectTheCoresVerdicts(const std::vector<Row>& rows) {
  if (!fs::exists(chainVerdictsProgram())) {
    GTEST_SKIP() << "no Go verdicts program at " << chainVerdictsProgram()
                 << ": run `make chain-verdicts` (or tools/chain-verdicts.sh DIR)";
  }
  std::string failure;
  const std::map<std::string, std::string> go = goVerdicts(rows, failure);
  ASSERT_TRUE(failure.empty()) << failure;
  for (const Row& row : rows) {
    auto found = go.find(row.id);
    ASSERT_NE(found, go.end()) << row.id << ": no verdict from " << chainVerdictsProgram();
    const bool goTrusts = found->second == "ok";
    const Ours ours = shakeHands(row);
    const std::string story = row.id + "\n  Go:  " + found->second + "\n  DoT: " + shown(ours.dot) +
                              "\n  DoH: " + shown(ours.doh);
    if (row.knownDifference.empty()) {
      EXPECT_EQ(ours.dot.has_value(), goTrusts) << story;
      EXPECT_EQ(ours.doh.has_value(), goTrusts) << story;
    } else {
      EXPECT_NE(ours.dot.has_value() && ours.doh.has_value(), goTrusts)
          << story << "\n  now as Go: no longer different (" << row.knownDifference << ")";
    }
    if (std::getenv("LUMO_SHOW_VERDICTS")) std::printf("%s\n", story.c_str());
  }
}

}  // namespace

TEST(TrustAsTheCore, NameForms) {
  Certificates c;
  const Issued* root = c.make(caSpec("Table Root"));
  auto leaf = [&](std::string altNames, std::string commonName = kName) {
    CertSpec spec = leafSpec(std::move(altNames));
    spec.commonName = std::move(commonName);
    return c.make(spec, root);
  };
  // The sandbox's resolver certificate: the resolver's addresses and its name.
  CertSpec sandbox = leafSpec(std::string("IP:1.1.1.1,IP:8.8.8.8,IP:") + kAddress + ",DNS:" + kName);
  const Issued* sandboxLeaf = c.make(sandbox, root);
  const std::vector<Row> rows = {
      row("dns-name", {root}, {leaf(std::string("DNS:") + kName)}),
      row("sandbox-by-name", {root}, {sandboxLeaf}),
      row("sandbox-by-address", {root}, {sandboxLeaf}, kAddress),
      row("ip-address-only", {root}, {leaf(std::string("IP:") + kAddress)}),
      row("common-name-only", {root}, {leaf("")}),
      row("e-mail-only", {root}, {leaf("email:dns@probe.test")}),
      row("wildcard", {root}, {leaf("DNS:*.probe.test")}),
      row("wildcard-two-labels", {root}, {leaf("DNS:*.test")}),
      row("partial-wildcard", {root}, {leaf("DNS:d*.probe.test")}),
      row("upper-case", {root}, {leaf("DNS:DNS.PROBE.TEST")}),
      row("other-name", {root}, {leaf("DNS:other.probe.test")}),
      row("address-as-ip", {root}, {leaf(std::string("IP:") + kAddress)}, kAddress),
      row("address-as-dns-name", {root}, {leaf(std::string("DNS:") + kAddress)}, kAddress),
      row("address-in-common-name", {root}, {leaf("", kAddress)}, kAddress),
  };
  expectTheCoresVerdicts(rows);
}

TEST(TrustAsTheCore, ChainsAndRoots) {
  Certificates c;
  const Issued* root = c.make(caSpec("Table Root"));
  const Issued* inter = c.make(caSpec("Table Intermediate"), root);
  const Issued* leaf = c.make(leafSpec(), inter);
  const Issued* stranger = c.make(caSpec("Unrelated Intermediate"), c.make(caSpec("Unrelated Root")));
  // A new root, cross-signed by an old one that has expired.
  const Issued* oldRoot = c.make(caSpec("Old Root", KeyKind::P256, kExpired));
  const Issued* newRoot = c.make(caSpec("New Root"));
  const Issued* cross = c.make(caSpec("New Root"), oldRoot, sameKey(*newRoot));
  const Issued* newInter = c.make(caSpec("New Intermediate"), newRoot);
  const Issued* newLeaf = c.make(leafSpec(), newInter);
  // A root renewed with the same name and key; the old copy has expired.
  const Issued* renewed = c.make(caSpec("Renewed Root"));
  const Issued* renewedOld = c.make(caSpec("Renewed Root", KeyKind::P256, kExpired), nullptr, sameKey(*renewed));
  const Issued* renewedLeaf = c.make(leafSpec(), renewed);
  const std::vector<Row> rows = {
      row("with-intermediate", {root}, {leaf, inter}),
      row("intermediate-missing", {root}, {leaf}),
      row("root-sent-too", {root}, {leaf, inter, root}),
      row("out-of-order", {root}, {leaf, root, inter}),
      row("extra-unrelated", {root}, {leaf, stranger, inter}),
      row("intermediate-as-root", {inter}, {leaf, inter}),
      row("leaf-as-root", {leaf}, {leaf}),
      row("unknown-root", {stranger}, {leaf, inter}),
      row("no-roots", {}, {leaf, inter}),
      row("cross-signed-both-roots", {oldRoot, newRoot}, {newLeaf, newInter, cross}),
      row("cross-signed-new-root", {newRoot}, {newLeaf, newInter, cross}),
      row("cross-signed-old-root-only", {oldRoot}, {newLeaf, newInter, cross}),
      row("renewed-root-old-first", {renewedOld, renewed}, {renewedLeaf}),
      row("renewed-root-new-first", {renewed, renewedOld}, {renewedLeaf}),
      row("renewed-root-old-only", {renewedOld}, {renewedLeaf}),
  };
  expectTheCoresVerdicts(rows);
}

TEST(TrustAsTheCore, ValidityAndUsage) {
  Certificates c;
  const Issued* root = c.make(caSpec("Table Root"));
  const Issued* inter = c.make(caSpec("Table Intermediate"), root);
  auto leafWith = [&](auto change, const Issued* issuer) {
    CertSpec spec = leafSpec();
    change(spec);
    return c.make(spec, issuer);
  };
  const Issued* expiredRoot = c.make(caSpec("Expired Root", KeyKind::P256, kExpired));
  const Issued* futureRoot = c.make(caSpec("Future Root", KeyKind::P256, kNotYetValid));
  const Issued* expiredInter = c.make(caSpec("Expired Intermediate", KeyKind::P256, kExpired), root);
  CertSpec clientOnly = caSpec("Client Intermediate");
  clientOnly.extKeyUsage = "clientAuth";
  const Issued* clientInter = c.make(clientOnly, root);
  CertSpec anyUse = caSpec("Any Use Intermediate");
  anyUse.extKeyUsage = "anyExtendedKeyUsage";
  const Issued* anyUseInter = c.make(anyUse, root);
  CertSpec noCertSign = caSpec("Signing Intermediate");
  noCertSign.keyUsage = "critical,digitalSignature";
  const Issued* signingInter = c.make(noCertSign, root);
  CertSpec noConstraints = caSpec("Unconstrained Intermediate");
  noConstraints.basicConstraints = false;
  const Issued* unconstrainedInter = c.make(noConstraints, root);
  CertSpec notCa = caSpec("Not A CA");
  notCa.ca = false;
  notCa.keyUsage = "critical,keyCertSign";
  const Issued* notCaInter = c.make(notCa, root);
  const std::vector<Row> rows = {
      row("all-valid", {root}, {leafWith([](CertSpec&) {}, inter), inter}),
      row("leaf-expired", {root}, {leafWith([](CertSpec& s) { s.validity = kExpired; }, inter), inter}),
      row("leaf-not-yet-valid", {root}, {leafWith([](CertSpec& s) { s.validity = kNotYetValid; }, inter), inter}),
      row("intermediate-expired", {root}, {leafWith([](CertSpec&) {}, expiredInter), expiredInter}),
      row("root-expired", {expiredRoot}, {leafWith([](CertSpec&) {}, expiredRoot)}),
      row("root-not-yet-valid", {futureRoot}, {leafWith([](CertSpec&) {}, futureRoot)}),
      row("leaf-client-auth-only", {root}, {leafWith([](CertSpec& s) { s.extKeyUsage = "clientAuth"; }, root)}),
      row("leaf-without-eku", {root}, {leafWith([](CertSpec& s) { s.extKeyUsage.clear(); }, root)}),
      row("leaf-any-eku", {root}, {leafWith([](CertSpec& s) { s.extKeyUsage = "anyExtendedKeyUsage"; }, root)}),
      row("leaf-server-and-client-eku",
       {root},
       {leafWith([](CertSpec& s) { s.extKeyUsage = "clientAuth,serverAuth"; }, root)}),
      row("leaf-without-key-usage", {root}, {leafWith([](CertSpec& s) { s.keyUsage = "-"; }, root)}),
      row("leaf-key-usage-cert-sign-only",
       {root},
       {leafWith([](CertSpec& s) { s.keyUsage = "critical,keyCertSign"; }, root)}),
      row("leaf-key-encipherment-only",
       {root},
       {leafWith([](CertSpec& s) { s.keyUsage = "critical,keyEncipherment"; }, root)}),
      row("leaf-is-a-ca", {root}, {leafWith([](CertSpec& s) { s.ca = true; }, root)}),
      row("intermediate-client-auth-only", {root}, {leafWith([](CertSpec&) {}, clientInter), clientInter}),
      row("intermediate-any-eku", {root}, {leafWith([](CertSpec&) {}, anyUseInter), anyUseInter}),
      row("intermediate-without-cert-sign", {root}, {leafWith([](CertSpec&) {}, signingInter), signingInter}),
      row("intermediate-without-basic-constraints",
       {root},
       {leafWith([](CertSpec&) {}, unconstrainedInter), unconstrainedInter}),
      row("intermediate-not-a-ca", {root}, {leafWith([](CertSpec&) {}, notCaInter), notCaInter}),
  };
  expectTheCoresVerdicts(rows);
}

TEST(TrustAsTheCore, KeysAndSignatures) {
  Certificates c;
  const Issued* root = c.make(caSpec("Table Root"));
  std::vector<Row> rows;
  const Issued* rsaRoot = nullptr;
  // Each key type as the root's, an intermediate's and the server's own.
  for (KeyKind kind : {KeyKind::Rsa1024, KeyKind::Rsa, KeyKind::RsaPss, KeyKind::P256, KeyKind::P384, KeyKind::P521,
                       KeyKind::Ed25519, KeyKind::Ed448, KeyKind::BrainpoolP256}) {
    std::string id = keyName(kind);
    for (char& ch : id) ch = std::isalnum(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch)) : '-';
    // One key in all three places: RSA keys are slow to make under emulation.
    KeyPtr key = makeKey(kind);
    const Issued* kindRoot = c.make(caSpec(std::string(keyName(kind)) + " Root", kind), nullptr, sameKey(key.get()));
    const Issued* kindInter =
        c.make(caSpec(std::string(keyName(kind)) + " Intermediate", kind), root, sameKey(key.get()));
    if (kind == KeyKind::Rsa) rsaRoot = kindRoot;
    rows.push_back(row(id + "-root", {kindRoot}, {c.make(leafSpec(), kindRoot)}));
    rows.push_back(row(id + "-intermediate", {root}, {c.make(leafSpec(), kindInter), kindInter}));
    rows.push_back(row(id + "-server", {root}, {c.make(leafSpec(std::string("DNS:") + kName, kind), root, std::move(key))}));
  }
  auto sha1 = [](CertSpec spec) {
    spec.digest = EVP_sha1();
    return spec;
  };
  const Issued* sha1Root = c.make(sha1(caSpec("SHA-1 Root")));
  const Issued* sha1Inter = c.make(sha1(caSpec("SHA-1 Intermediate")), root);
  rows.push_back(row("sha1-root-self-signature", {sha1Root}, {c.make(leafSpec(), sha1Root)}));
  rows.push_back(row("sha1-intermediate", {root}, {c.make(leafSpec(), sha1Inter), sha1Inter}));
  rows.push_back(row("sha1-server", {root}, {c.make(sha1(leafSpec()), root)}));
  rows.push_back(row("sha1-server-rsa", {rsaRoot}, {c.make(sha1(leafSpec()), rsaRoot)}));
  auto sha384 = [](CertSpec spec) {
    spec.digest = EVP_sha384();
    return spec;
  };
  rows.push_back(row("sha384-server-rsa", {rsaRoot}, {c.make(sha384(leafSpec()), rsaRoot)}));
  expectTheCoresVerdicts(rows);
}

TEST(LibraryFailure, NamesTheFirstReasonInTheQueue) {
  ERR_clear_error();
  EXPECT_EQ(libraryFailure("tls: cannot create a context").text, "tls: cannot create a context");
  ERR_raise(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
  ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
  const std::string text = libraryFailure("tls: cannot create a context").text;
  EXPECT_TRUE(text.starts_with("tls: cannot create a context: ")) << text;
  EXPECT_NE(text, "tls: cannot create a context: ") << text;
  EXPECT_EQ(text.find("verify"), std::string::npos) << text;
  EXPECT_EQ(ERR_peek_error(), 0UL);
}

// A root whose key lies on NIST P-224, one of the four curves Go's crypto/x509
// verifies with, over a P-256 server certificate: both verified probes trust
// the chain, as the core does.
TEST(TrustAsTheCore, AP224RootIsTrusted) {
  KeyPtr p224(EVP_EC_gen("P-224"));
  ASSERT_TRUE(p224);
  Certificates certs;
  const Issued* root = certs.make(caSpec("P-224 Root"), nullptr, std::move(p224));
  const Issued* leaf = certs.make(leafSpec(), root);
  const Ours ours = shakeHands(row("p224-root", {root}, {leaf}));
  EXPECT_TRUE(ours.dot) << ours.dot.error().text;
  EXPECT_TRUE(ours.doh) << ours.doh.error().text;
}
