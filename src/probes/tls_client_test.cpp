// The verified probes trust a server chain exactly when the core, a Go
// program, would. Each row is a server chain and a root set; both verified
// probes (our DNS-over-TLS client and libcurl's, through the same
// prepareClientContext) shake hands with a loopback server that sends the
// chain, and their verdicts are compared with the verdict of every Go
// release's TLS client on the same certificates (tools/fixtures/chain-verdicts,
// built by each toolchain: tools/fixtures/go-oracles.sh), so that no expectation
// is typed by hand. Where Go names why it refuses (an unknown authority, a
// validity period, a name, an algorithm), ours must name the same.
#include "probes/tls_client.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "probes/doh_probe.hpp"
#include "probes/go_profile.hpp"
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

// The Go builds whose verdicts count: each directory of build/go-oracles
// (LUMO_GO_ORACLES: another) that holds a chain-verdicts program, by name
// (go1.19, go1.21, ..., go1.24-mod1.21), with the release and DefaultGODEBUG
// its build information gives (its file buildinfo, `go version -m`).
struct GoBuild {
  std::string name;
  fs::path program;
  std::string version;         // e.g. go1.24.4
  std::string defaultGodebug;  // e.g. tls3des=1,tlsmlkem=0; empty: none
};

GoBuild goBuild(const fs::path& dir) {
  GoBuild build{dir.filename().string(), dir / "chain-verdicts", "", ""};
  std::ifstream info(dir / "buildinfo");
  for (std::string line; std::getline(info, line);) {
    if (const std::size_t colon = line.find(": go"); build.version.empty() && colon != std::string::npos)
      build.version = line.substr(colon + 2);
    constexpr std::string_view kGodebug = "\tbuild\tDefaultGODEBUG=";
    if (line.starts_with(kGodebug)) build.defaultGodebug = line.substr(kGodebug.size());
  }
  return build;
}

fs::path goOraclesDir() {
  if (const char* path = std::getenv("LUMO_GO_ORACLES")) return path;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "build" / "go-oracles";
}

std::vector<GoBuild> goBuilds() {
  std::vector<GoBuild> builds;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(goOraclesDir(), ec)) {
    if (fs::exists(entry.path() / "chain-verdicts")) builds.push_back(goBuild(entry.path()));
  }
  std::sort(builds.begin(), builds.end(), [](const GoBuild& a, const GoBuild& b) { return a.name < b.name; });
  return builds;
}

// Where our verdict stays unlike a Go build's, and why: for the Go builds
// named (none: every build), on DoT, DoH or both.
struct Difference {
  std::vector<std::string> goBuilds;
  bool dot = true, doh = true;
  std::string why;
  bool covers(const std::string& build, std::string_view probe) const {
    if (!(probe == "DoT" ? dot : doh)) return false;
    return goBuilds.empty() || std::find(goBuilds.begin(), goBuilds.end(), build) != goBuilds.end();
  }
};

// One row: the roots the client trusts, what the server sends (its own
// certificate first) and the name the client asks for.
struct Row {
  std::string id;  // letters, digits and dashes
  std::vector<const Issued*> roots;
  std::vector<const Issued*> chain;
  std::string serverName = kName;
  std::vector<Difference> knownDifferences;
  Row unlike(Difference d) && {
    knownDifferences.push_back(std::move(d));
    return std::move(*this);
  }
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

Ours shakeHands(const Row& row, const GoBuild& build) {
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
  const TlsEndpoint endpoint{kAddress, port, row.serverName};
  const std::string url = "https://" + row.serverName + ":" + port + "/dns-query";
  DohLimits limits;
  limits.overall = milliseconds(10000);
  if (row.serverName != kAddress) limits.connectTo = row.serverName + ":" + port + ":" + kAddress + ":" + port;
  const GoProfile profile = goProfile(build.version, build.defaultGodebug);
  ours.dot = tlsHandshake(endpoint, &roots, milliseconds(10000), profile).suite;
  ours.doh = dohStatus(url, &roots, profile, limits);
  ERR_clear_error();
  return ours;
}

std::string pemOfAll(const std::vector<const Issued*>& certs) {
  std::string pem;
  for (const Issued* c : certs) pem += pemOf(c->cert.get());
  return pem;
}

// One Go build's verdict on each row of rowsDir, by id: "ok" or its reason;
// empty when the program could not be run (the reason is then in failure).
std::map<std::string, std::string> goVerdicts(const fs::path& program, const fs::path& rowsDir,
                                              std::string& failure) {
  CommandOutcome run = runCommand(program.string(), {rowsDir.string()});
  if (!run.status) {
    failure = program.string() + ": " + run.status.error().text + ": " + run.output;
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

// Why a refusal says it refuses, as far as Go names it: each cause whose
// words the text has. Go's text may name two: an unknown authority,
// "possibly because of" what was wrong with the candidate it tried. Ours are
// OpenSSL's (DoT) and libcurl's (DoH) words for the same causes.
std::set<std::string> causes(const std::string& text) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kWords = {
      {"unknown authority",
       {"signed by unknown authority", "unable to get local issuer certificate", "unable to get issuer certificate",
        "self-signed certificate", "unable to verify the first certificate", "invalid CA certificate"}},
      {"validity", {"has expired or is not yet valid", "certificate has expired", "certificate is not yet valid"}},
      {"name",
       {"certificate is valid for", "not valid for any names", "doesn't contain any IP SANs",
        "relies on legacy Common Name", "hostname mismatch", "IP address mismatch",
        "no alternative certificate subject name matches", "does not match target host name"}},
      {"algorithm",
       {"algorithm unimplemented", "insecure algorithm", "unsupported type of public key",
        "unsupported elliptic curve", "Cannot find certificate signature algorithm",
        "signature digest algorithm too weak", "key too weak", "-bit keys are insecure"}},
  };
  std::set<std::string> found;
  for (const auto& [cause, words] : kWords)
    for (const std::string& w : words)
      if (text.find(w) != std::string::npos) found.insert(cause);
  return found;
}

// Ours against one Go verdict: the same outcome and, where both name why
// they refuse, one of the same causes. Empty: they agree. (A handshake that
// ends before the certificates are judged, with an alert from a server that
// cannot sign for what we offer, names no cause: Go's client would meet the
// same alert, which the verdicts program does not see.)
std::string disagreement(const Result<std::string>& ours, const std::string& go) {
  const bool goTrusts = go == "ok";
  if (ours.has_value() != goTrusts) return ours ? "trusts" : "refuses";
  if (goTrusts) return "";
  const std::set<std::string> goCauses = causes(go), ourCauses = causes(ours.error().text);
  if (goCauses.empty() || ourCauses.empty()) return "";
  for (const std::string& c : ourCauses)
    if (goCauses.contains(c)) return "";
  return "refuses for another cause";
}

// Every row's verdicts, ours against every Go build's.
void expectTheCoresVerdicts(const std::vector<Row>& rows) {
  const std::vector<GoBuild> builds = goBuilds();
  if (builds.empty()) {
    GTEST_SKIP() << "no Go verdicts program under " << goOraclesDir()
                 << ": run `make go-oracles` (or tools/fixtures/go-oracles.sh DIR)";
  }
  TempDir dir;
  const std::string now = std::to_string(std::time(nullptr));
  for (const Row& row : rows) {
    dir.write(row.id + "/roots.pem", pemOfAll(row.roots));
    dir.write(row.id + "/chain.pem", pemOfAll(row.chain));
    dir.write(row.id + "/name", row.serverName + "\n");
    dir.write(row.id + "/time", now + "\n");
  }
  std::map<std::string, std::map<std::string, std::string>> go;  // build -> row -> verdict
  for (const GoBuild& build : builds) {
    std::string failure;
    go[build.name] = goVerdicts(build.program, dir.path, failure);
    ASSERT_TRUE(failure.empty()) << failure;
  }
  for (const Row& row : rows) {
    std::map<std::string, Ours> ours;  // by Go build
    std::string story = row.id;
    for (const GoBuild& build : builds) {
      auto found = go[build.name].find(row.id);
      ASSERT_NE(found, go[build.name].end()) << row.id << ": no verdict from " << build.program;
      // Ours under the profile of that build's release and DefaultGODEBUG.
      ours.emplace(build.name, shakeHands(row, build));
      story += "\n  " + build.name + ": " + found->second + "\n    ours, DoT: " + shown(ours.at(build.name).dot) +
               "\n    ours, DoH: " + shown(ours.at(build.name).doh);
    }
    for (const GoBuild& build : builds) {
      const Ours& mine = ours.at(build.name);
      for (const auto& [probe, result] : {std::pair{"DoT", &mine.dot}, std::pair{"DoH", &mine.doh}}) {
        const std::string differs = disagreement(*result, go[build.name][row.id]);
        const Difference* known = nullptr;
        for (const Difference& d : row.knownDifferences)
          if (d.covers(build.name, probe)) known = &d;
        if (known)
          EXPECT_NE(differs, "") << story << "\n" << probe << " now as " << build.name << ": no longer different ("
                                 << known->why << ")";
        else
          EXPECT_EQ(differs, "") << story << "\n" << probe << " unlike " << build.name;
      }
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
      // Go takes an IPv4 address and its IPv4-mapped IPv6 form as one.
      row("address-as-ipv4-mapped-ipv6", {root}, {leaf("IP:::ffff:127.0.0.1")}, kAddress)
          .unlike({{}, false, true, "libcurl's own host check compares an address's bytes"}),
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
  // Roots Go will not take as the signer of anything: a version 3
  // certificate that may sign certificates (keyCertSign) but has no basic
  // constraints, or whose basic constraints say it is no CA.
  CertSpec rootWithoutConstraints = caSpec("Unconstrained Root");
  rootWithoutConstraints.basicConstraints = false;
  const Issued* unconstrainedRoot = c.make(rootWithoutConstraints);
  CertSpec rootNotCa = caSpec("Root Not A CA");
  rootNotCa.ca = false;
  rootNotCa.keyUsage = "critical,keyCertSign";
  const Issued* notCaRoot = c.make(rootNotCa);
  // An intermediate that requires an explicit policy where no certificate names one.
  CertSpec explicitPolicy = caSpec("Explicit Policy Intermediate");
  explicitPolicy.moreExtensions = {{"policyConstraints", "critical,requireExplicitPolicy:0"}};
  const Issued* explicitPolicyInter = c.make(explicitPolicy, root);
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
      row("root-without-basic-constraints", {unconstrainedRoot}, {leafWith([](CertSpec&) {}, unconstrainedRoot)}),
      row("root-not-a-ca", {notCaRoot}, {leafWith([](CertSpec&) {}, notCaRoot)}),
      row("intermediate-requires-explicit-policy",
       {root},
       {leafWith([](CertSpec&) {}, explicitPolicyInter), explicitPolicyInter}),
      row("negative-serial-server", {root}, {leafWith([](CertSpec& s) { s.serial = -1; }, root)}),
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
    if (!key && kind == KeyKind::Ed448) {
      // The ARMv7 library has no Ed448 at all (tools/build-openssl.sh), so no
      // Ed448 certificate can be made there; the other builds run these rows.
      std::cout << "[ SKIPPED  ] the Ed448 rows: this library has no Ed448\n";
      continue;
    }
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
  // SHA-224: no signature algorithm of Go's.
  auto sha224 = [](CertSpec spec) {
    spec.digest = EVP_sha224();
    return spec;
  };
  rows.push_back(row("sha224-server", {root}, {c.make(sha224(leafSpec()), root)}));
  rows.push_back(row("sha224-server-rsa", {rsaRoot}, {c.make(sha224(leafSpec()), rsaRoot)}));
  const Issued* sha224Root = c.make(sha224(caSpec("SHA-224 Root")));
  rows.push_back(row("sha224-root-self-signature", {sha224Root}, {c.make(leafSpec(), sha224Root)}));
  // Keys that only some of Go's releases, or none of its TLS, take.
  for (KeyKind kind : {KeyKind::P224, KeyKind::Rsa512}) {
    std::string id = kind == KeyKind::P224 ? "p-224" : "rsa-512";
    const Issued* kindRoot = c.make(caSpec(std::string(keyName(kind)) + " Root", kind));
    rows.push_back(row(id + "-root", {kindRoot}, {c.make(leafSpec(), kindRoot)}));
  }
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
// the chain, as the core does. (The table above holds such rows too, judged
// by the Go releases' oracles when they are built; this one needs none.)
TEST(TrustAsTheCore, AP224RootIsTrusted) {
  Certificates certs;
  const Issued* root = certs.make(caSpec("P-224 Root", KeyKind::P224));
  const Issued* leaf = certs.make(leafSpec(), root);
  const Ours ours = shakeHands(row("p224-root", {root}, {leaf}), GoBuild{});
  EXPECT_TRUE(ours.dot) << ours.dot.error().text;
  EXPECT_TRUE(ours.doh) << ours.doh.error().text;
}
