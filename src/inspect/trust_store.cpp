// The system trust store: SSL_CERT_FILE or the first readable of the usual
// bundle files, then every file of SSL_CERT_DIR or of the usual directories.
#include "inspect/trust_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "report/files.hpp"

namespace {

const std::vector<std::string> kCertFiles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

const std::vector<std::string> kCertDirectories = {
    "/etc/ssl/certs",
    "/etc/pki/tls/certs",
};

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool isSameDirSymlink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n < 0) return false;
  return std::string_view(target, static_cast<std::size_t>(n)).find('/') == std::string_view::npos;
}

TrustStoreSources trustStoreSources(const std::optional<std::string>& certFile,
                                    const std::optional<std::string>& certDir) {
  TrustStoreSources sources;
  if (certFile && !certFile->empty()) {
    sources.files = {*certFile};
  } else {
    sources.files = kCertFiles;
  }
  if (certDir && !certDir->empty()) {
    std::string_view rest = *certDir;
    for (;;) {
      std::size_t colon = rest.find(':');
      sources.directories.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  } else {
    sources.directories = kCertDirectories;
  }
  return sources;
}

Result<CertPool> loadTrustStore(const TrustStoreSources& sources) {
  CertPool pool;
  std::optional<std::string> firstFailure;
  auto remember = [&](const FileFailure& f) {
    if (!firstFailure && f.err != ENOENT) firstFailure = f.text;
  };

  for (const std::string& file : sources.files) {
    auto content = readFileWithErrno(file);
    if (content) {
      appendPem(pool, *content);
      break;
    }
    remember(content.error());
  }

  for (const std::string& dir : sources.directories) {
    auto names = listDirectoryWithErrno(dir);
    if (!names) {
      remember(names.error());
      continue;
    }
    for (const std::string& name : *names) {
      std::string path = dir + "/" + name;
      if (isSameDirSymlink(path)) continue;
      if (auto content = readFileWithErrno(path)) appendPem(pool, *content);
    }
  }

  if (pool.der.empty() && firstFailure) return failure(*firstFailure);
  return pool;
}

const Result<CertPool>& systemTrustStore() {
  static const Result<CertPool> store =
      loadTrustStore(trustStoreSources(environment("SSL_CERT_FILE"), environment("SSL_CERT_DIR")));
  return store;
}
