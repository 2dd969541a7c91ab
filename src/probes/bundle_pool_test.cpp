#include "probes/bundle_pool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/loopback_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;


}  // namespace

TEST(BundleCandidates, CertFileFirstUnlessUnsetOrEmpty) {
  const std::vector<std::string> builtIn = {"/online/lumo/etc/ca-certificates.crt",
                                            "/usr/local/etc/ca-certificates.crt"};
  EXPECT_EQ(bundleCandidates(std::nullopt), builtIn);
  EXPECT_EQ(bundleCandidates(""), builtIn);
  std::vector<std::string> withFile = {"/x/y.pem"};
  withFile.insert(withFile.end(), builtIn.begin(), builtIn.end());
  EXPECT_EQ(bundleCandidates("/x/y.pem"), withFile);
}

TEST(BundlePoolFrom, TakesTheFirstCandidateWithACertificate) {
  using testkit::makePki;
  using testkit::pemOf;
  TempDir dir;
  testkit::TestPki a = makePki("a.test", "CA A");
  testkit::TestPki b = makePki("b.test", "CA B");
  const std::string two = dir.write("two.pem", a.caPem + pemOf(a.server.get()));
  const std::string one = dir.write("one.pem", b.caPem);
  const std::string empty = dir.write("empty.pem", "");
  const std::string keyOnly = dir.write("key.pem", "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n");
  const std::string missing = (dir.path / "missing.pem").string();
  const std::string directory = dir.path.string();
  fs::create_directory(dir.path / "sub");
  dir.write("sub/inside.pem", a.caPem);

  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::size_t want;  // certificates in the pool; 0: no pool
  } cases[] = {
      {"first good one wins", {two, one}, 2},
      {"missing, empty and key-only files are passed over", {missing, empty, keyOnly, one}, 1},
      {"a directory is not a bundle", {directory, (dir.path / "sub").string(), one}, 1},
      {"an empty path is skipped", {"", one}, 1},
      {"nothing usable", {missing, empty, keyOnly, directory}, 0},
      {"no candidates", {}, 0},
  };
  for (const Case& c : cases) {
    std::optional<CertPool> pool = bundlePoolFrom(c.candidates);
    if (c.want == 0) {
      EXPECT_FALSE(pool) << c.name;
    } else {
      ASSERT_TRUE(pool) << c.name;
      EXPECT_EQ(pool->der.size(), c.want) << c.name;
    }
  }
}
