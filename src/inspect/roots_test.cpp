/*
 * Compares each block of the root certificate section with its exact text, spaces and line feeds
 * included. The environment, process and store blocks get values built in memory, while the
 * candidate block gets real paths, mostly in a temporary directory. A change of wording or order
 * in the report therefore has to be made here as well.
 */
#include "inspect/roots.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.hpp"
#include "testing/test_pki.hpp"

namespace fs = std::filesystem;

TEST(ShellCertLines, SetVariablesOnly) {
  EXPECT_EQ(shellCertLines(std::nullopt, std::nullopt), "");
  // A variable set to the empty string gives no line, just like an unset one.
  EXPECT_EQ(shellCertLines(std::string(), std::string()), "");
  EXPECT_EQ(shellCertLines("/a/b.pem", std::nullopt), "  SSL_CERT_FILE (bu kabukta) = /a/b.pem\n");
  EXPECT_EQ(shellCertLines("/a/b.pem", "/d1:/d2"),
            "  SSL_CERT_FILE (bu kabukta) = /a/b.pem\n"
            "  SSL_CERT_DIR (bu kabukta) = /d1:/d2\n");
  EXPECT_EQ(shellCertLines("", "/d"), "  SSL_CERT_DIR (bu kabukta) = /d\n");
}

TEST(ProcessCertLines, NotFound) {
  EXPECT_EQ(processCertLines("xray", std::nullopt), "  çalışan xray: bulunamadı\n");
  EXPECT_EQ(processCertLines("lumod", std::nullopt), "  çalışan lumod: bulunamadı\n");
}

TEST(ProcessCertLines, BothVariables) {
  // The map holds SSL_CERT_DIR first, yet the file variable's line is expected first; HOME must
  // not show up at all.
  ProcessEnv p{{{"SSL_CERT_DIR", "/etc/ssl/certs"}, {"SSL_CERT_FILE", "/x.crt"}, {"HOME", "/"}}, "42"};
  EXPECT_EQ(processCertLines("xray", p),
            "  çalışan xray (pid 42): SSL_CERT_FILE=/x.crt\n"
            "  çalışan xray (pid 42): SSL_CERT_DIR=/etc/ssl/certs\n");
}

TEST(ProcessCertLines, EmptyCountsAsUnset) {
  ProcessEnv p{{{"SSL_CERT_FILE", ""}}, "7"};
  EXPECT_EQ(processCertLines("xray", p), "  çalışan xray (pid 7): SSL_CERT_* YOK\n");
  EXPECT_EQ(processCertLines("lumod", p),
            "  çalışan lumod (pid 7): SSL_CERT_* YOK\n"
            "    (beklenen: daemon kendi ortamını başlangıçta ayarlıyor, /proc bunu göstermez — "
            "günlükteki \"trusted roots:\" satırına bak)\n");
  const std::string yok = "  çalışan lumod (pid 8): SSL_CERT_* YOK\n";
  // Compares the first line alone, since the explanatory lines that follow for lumod are checked
  // in full above.
  EXPECT_EQ(processCertLines("lumod", ProcessEnv{{}, "8"}).substr(0, yok.size()), yok);
}

TEST(CandidateLines, NoneThere) {
  TempDir t;
  EXPECT_EQ(candidateLines({t / "a.crt", t / "no/dir"}),
            "  hiçbiri yok — çekirdeğin hiç kök sertifikası yok demektir\n");
  EXPECT_EQ(candidateLines({}), "  hiçbiri yok — çekirdeğin hiç kök sertifikası yok demektir\n");
}

TEST(CandidateLines, FilesAndDirectories) {
  TempDir t;
  testkit::TestCert cert = testkit::makeCert("Roots Test CA");
  std::string good = t.write("good.crt", cert.pem);
  // A private key is well-formed PEM but holds no certificate, so its line must say false.
  std::string key = t.write("key.pem", testkit::makeKeyPem());
  std::string empty = t.write("empty.crt", "");
  // Splits the certificate after its BEGIN line to slip in a header and a blank line. The base64
  // body is unchanged, so the headers alone turn the result to false.
  std::size_t eol = cert.pem.find('\n');
  std::string headers =
      t.write("headers.pem", cert.pem.substr(0, eol + 1) + "Proc-Type: 4,ENCRYPTED\n\n" + cert.pem.substr(eol + 1));
  t.write("cacerts/a", "x");
  t.write("cacerts/b", "y");
  fs::create_directories(t.path / "emptydir");
  fs::create_directory_symlink(t.path / "cacerts", t.path / "linkdir");
  fs::create_directories(t.path / "adir.crt");
  // At this point "dangling" doesn't exist yet, so this call treats it as one more missing path;
  // the link is made afterwards and tested by itself at the end.
  std::string got = candidateLines({t / "missing.crt", good, key, empty, headers, t / "cacerts", t / "emptydir",
                                    t / "linkdir", t / "dangling"});
  fs::create_symlink(t / "nowhere", t.path / "dangling");
  // Lines are expected in the order of the argument list, with nothing for the two missing paths.
  // Sizes are in bytes and come from the files themselves, because the generated certificate and
  // key have no fixed length.
  std::string want = "  VAR  " + good + " (" + std::to_string(cert.pem.size()) + " bayt, PEM ayrıştı: true)\n" +
                     "  VAR  " + key + " (" + std::to_string(fs::file_size(key)) + " bayt, PEM ayrıştı: false)\n" +
                     "  VAR  " + empty + " (0 bayt, PEM ayrıştı: false)\n" +
                     "  VAR  " + headers + " (" + std::to_string(fs::file_size(headers)) +
                     " bayt, PEM ayrıştı: false)\n" +
                     "  VAR  " + t / "cacerts" + " (dizin, 2 dosya)\n" +
                     "  VAR  " + t / "emptydir" + " (dizin, 0 dosya)\n" +
                     "  VAR  " + t / "linkdir" + " (dizin, 2 dosya)\n";
  EXPECT_EQ(got, want);
  // The link itself exists but its target doesn't, so it counts as absent and the "hiçbiri yok"
  // line appears.
  EXPECT_EQ(candidateLines({t / "dangling"}), "  hiçbiri yok — çekirdeğin hiç kök sertifikası yok demektir\n");
}

TEST(CandidateLines, UnreadableFileCountsAsFound) {
  TempDir t;
  // A special file that can't be read as a whole: a directory is shown as a
  // directory, so use a file whose read fails for everyone (a FIFO would block).
  std::string path = "/proc/self/mem";
  std::string got = candidateLines({path});
  // rfind with position 0 matches at the very start or not at all, which leaves the system's error
  // text after the prefix open; got is printed if the check fails.
  EXPECT_EQ(got.rfind("  VAR  /proc/self/mem ama okunamadı: ", 0), 0u) << got;
  EXPECT_EQ(got.find("hiçbiri"), std::string::npos);
}

TEST(StoreLine, CountOrFailure) {
  CertPool pool;
  EXPECT_EQ(storeLine(pool), "  sistem havuzu: 0 konu\n");
  // The pool takes arbitrary bytes here: the line counts entries and doesn't need them to be real
  // certificates.
  addCertificate(pool, "a");
  addCertificate(pool, "b");
  EXPECT_EQ(storeLine(pool), "  sistem havuzu: 2 konu\n");
  EXPECT_EQ(storeLine(failure("open /etc/ssl/certs: permission denied")),
            "  sistem havuzu: HATA open /etc/ssl/certs: permission denied\n");
}
