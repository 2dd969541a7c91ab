#include "inspect/trust_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_pki.hpp"

namespace fs = std::filesystem;

namespace {

const testkit::TestCert& certA() {
  static const testkit::TestCert c = testkit::makeCert("Store Root A");
  return c;
}
const testkit::TestCert& certB() {
  static const testkit::TestCert c = testkit::makeCert("Store Root B");
  return c;
}
const testkit::TestCert& certC() {
  static const testkit::TestCert c = testkit::makeCert("Store Root C");
  return c;
}

// Runs load as an unprivileged user when this process is root (root reads
// everything), so that mode 000 really makes a path unreadable. Returns the
// number of certificates loaded, or -1 for an error result.
int loadAsUnprivileged(const TrustStoreSources& sources) {
  if (::geteuid() != 0) {
    Result<CertPool> r = loadTrustStore(sources);
    return r ? static_cast<int>(r->der.size()) : -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(200);
    Result<CertPool> r = loadTrustStore(sources);
    ::_exit(r ? static_cast<int>(r->der.size()) : 199);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -100;
  int code = WEXITSTATUS(status);
  return code == 199 ? -1 : code == 200 ? -200 : code;
}

}  // namespace

TEST(TrustStoreSources, DefaultsWhenUnsetOrEmpty) {
  TrustStoreSources want{
      {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem",
       "/etc/pki/tls/cacert.pem", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/cert.pem"},
      {"/etc/ssl/certs", "/etc/pki/tls/certs"}};
  for (const auto& [file, dir] : {std::pair<std::optional<std::string>, std::optional<std::string>>{},
                                  {std::string(), std::string()}}) {
    TrustStoreSources got = trustStoreSources(file, dir);
    EXPECT_EQ(got.files, want.files);
    EXPECT_EQ(got.directories, want.directories);
  }
}

TEST(TrustStoreSources, VariablesReplaceTheLists) {
  TrustStoreSources got = trustStoreSources("/x/bundle.pem", "/a:/b::/c");
  EXPECT_EQ(got.files, std::vector<std::string>{"/x/bundle.pem"});
  EXPECT_EQ(got.directories, (std::vector<std::string>{"/a", "/b", "", "/c"}));
  got = trustStoreSources(std::nullopt, "/only");
  EXPECT_EQ(got.files.size(), 6u);
  EXPECT_EQ(got.directories, std::vector<std::string>{"/only"});
}

TEST(TrustStore, NothingThereIsAnEmptyPool) {
  TempDir t;
  Result<CertPool> r = loadTrustStore({{t / "missing.crt", t / "gone/x.pem"}, {t / "nodir", ""}});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_TRUE(r->der.empty());
}

TEST(TrustStore, OnlyTheFirstReadableFileIsParsed) {
  TempDir t;
  std::string a = t.write("a.crt", certA().pem);
  std::string b = t.write("b.crt", certB().pem);
  Result<CertPool> r = loadTrustStore({{t / "missing.crt", a, b}, {}});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->der.size(), 1u);
  EXPECT_EQ(r->der[0], certA().der);
  // A readable file without certificates still ends the file search.
  std::string empty = t.write("empty.crt", "");
  r = loadTrustStore({{empty, b}, {}});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->der.empty());
}

TEST(TrustStore, SameCertificateInFileAndDirectoryCountsOnce) {
  TempDir t;
  std::string bundle = t.write("bundle.crt", certA().pem + certB().pem);
  t.write("certs/a.pem", certA().pem);
  t.write("certs/c.pem", certC().pem);
  t.write("certs/key.pem", testkit::makeKeyPem());
  t.write("certs/empty.pem", "");
  fs::create_directories(t.path / "certs/subdir");
  Result<CertPool> r = loadTrustStore({{bundle}, {t / "certs"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->der.size(), 3u);
}

TEST(TrustStore, EveryListedDirectoryIsRead) {
  TempDir t;
  t.write("one/a.pem", certA().pem);
  t.write("two/b.pem", certB().pem);
  Result<CertPool> r = loadTrustStore(trustStoreSources(t / "none.crt", t / "one" + ":" + t / "two" + ":" + t / "three"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->der.size(), 2u);
}

TEST(TrustStore, SameDirectorySymlinksAreSkipped) {
  TempDir t;
  t.write("certs/a.pem", certA().pem);
  t.write("elsewhere/b.pem", certB().pem);
  fs::create_symlink("a.pem", t.path / "certs/1234abcd.0");
  fs::create_symlink(t / "elsewhere/b.pem", t.path / "certs/b.pem");
  fs::create_symlink("../elsewhere/b.pem", t.path / "certs/b2.pem");
  EXPECT_TRUE(isSameDirSymlink(t / "certs/1234abcd.0"));
  EXPECT_FALSE(isSameDirSymlink(t / "certs/a.pem"));
  EXPECT_FALSE(isSameDirSymlink(t / "certs/b.pem"));
  EXPECT_FALSE(isSameDirSymlink(t / "certs/b2.pem"));
  EXPECT_FALSE(isSameDirSymlink(t / "certs/missing"));
  // A same-directory link to a file that is not there is skipped, not read;
  // links with a "/" in their target are followed.
  fs::create_symlink("dangling.pem", t.path / "certs/dangling.0");
  Result<CertPool> r = loadTrustStore({{}, {t / "certs"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->der.size(), 2u);
}

TEST(TrustStore, UnreadableFileAloneIsAnError) {
  TempDir t;
  // A directory given as the bundle file: it exists but can't be read as a file.
  fs::create_directories(t.path / "adir.crt");
  Result<CertPool> r = loadTrustStore({{t / "missing.crt", t / "adir.crt"}, {t / "nodir"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text.find("adir.crt"), std::string::npos) << r.error().text;
  // With something loaded from a later file it is not.
  std::string a = t.write("a.crt", certA().pem);
  r = loadTrustStore({{t / "adir.crt", a}, {}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->der.size(), 1u);
}

TEST(TrustStore, FirstFailureIsTheOneReported) {
  TempDir t;
  fs::create_directories(t.path / "first.crt");
  std::string notDir = t.write("plain-file", "x");
  Result<CertPool> r = loadTrustStore({{t / "first.crt"}, {notDir}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text.find("first.crt"), std::string::npos) << r.error().text;
  r = loadTrustStore({{t / "missing"}, {t / "nodir", notDir}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text.find("plain-file"), std::string::npos) << r.error().text;
}

TEST(TrustStore, UnreadableDirectoryWithNothingElseIsAnError) {
  TempDir t;
  t.write("locked/a.pem", certA().pem);
  ::chmod((t / "locked").c_str(), 0);
  EXPECT_EQ(loadAsUnprivileged({{t / "missing.crt"}, {t / "locked"}}), -1);
}

TEST(TrustStore, UnreadableDirectoryWithSomethingLoadedIsThePool) {
  TempDir t;
  t.write("locked/a.pem", certA().pem);
  t.write("open/b.pem", certB().pem);
  std::string c = t.write("c.crt", certC().pem);
  ::chmod((t / "locked").c_str(), 0);
  EXPECT_EQ(loadAsUnprivileged({{t / "missing.crt"}, {t / "locked", t / "open"}}), 1);
  EXPECT_EQ(loadAsUnprivileged({{c}, {t / "locked"}}), 1);
}

TEST(TrustStore, UnreadableFileInsideADirectoryIsSkippedSilently) {
  TempDir t;
  std::string secret = t.write("certs/secret.pem", certA().pem);
  ::chmod(secret.c_str(), 0);
  EXPECT_EQ(loadAsUnprivileged({{}, {t / "certs"}}), 0);
  t.write("certs/b.pem", certB().pem);
  EXPECT_EQ(loadAsUnprivileged({{}, {t / "certs"}}), 1);
}

TEST(TrustStore, UnreadableCandidateFileIsRememberedAndTheNextTried) {
  TempDir t;
  std::string secret = t.write("secret.crt", certA().pem);
  ::chmod(secret.c_str(), 0);
  std::string b = t.write("b.crt", certB().pem);
  EXPECT_EQ(loadAsUnprivileged({{secret}, {}}), -1);
  EXPECT_EQ(loadAsUnprivileged({{secret, b}, {}}), 1);
}

// The first call loads the store; a later one, with the variables now naming
// other certificates, still gives what was loaded then. (Each test runs in a
// process of its own, so the first call here is the first of the run.)
TEST(TrustStore, SystemStoreIsLoadedOnceAndKept) {
  TempDir t;
  std::string one = t.write("one.crt", certA().pem);
  std::string two = t.write("two.crt", certB().pem + certC().pem);
  fs::create_directories(t.path / "nocerts");
  std::vector<std::string> firstDer;
  const Result<CertPool>* first = nullptr;
  {
    ScopedEnv env({{"SSL_CERT_FILE", one}, {"SSL_CERT_DIR", t / "nocerts"}});
    first = &systemTrustStore();
    ASSERT_TRUE(first->has_value());
    firstDer = (*first)->der;
    EXPECT_TRUE(firstDer == std::vector<std::string>{certA().der}) << firstDer.size() << " certificates";
  }
  ScopedEnv env({{"SSL_CERT_FILE", two}, {"SSL_CERT_DIR", t / "nocerts"}});
  const Result<CertPool>& again = systemTrustStore();
  EXPECT_EQ(&again, first);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->der.size(), firstDer.size()) << "the store was read again";
  EXPECT_TRUE(again->der == firstDer) << "the store was read again";
}
