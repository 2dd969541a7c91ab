// The system trust store: SSL_CERT_FILE or the first readable of the usual
// bundle files, then every file of SSL_CERT_DIR or of the usual directories.
#include "inspect/trust_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/device.hpp"
#include "base/environment.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "inspect/cert_file.hpp"

bool isSameDirSymlink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  std::string target(PATH_MAX, '\0');  // not on the stack, which may be small
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return false;
  target.resize(static_cast<std::size_t>(n));
  return target.find('/') == std::string::npos;
}

TrustStoreSources trustStoreSources(const std::optional<std::string>& certFile,
                                    const std::optional<std::string>& certDir) {
  TrustStoreSources sources;
  if (certFile && !certFile->empty()) {
    sources.files = {*certFile};
  } else {
    sources.files = toStrings(device::kTrustStoreFiles);
  }
  if (certDir && !certDir->empty()) {
    for (std::string_view dir : splitOn(*certDir, ':')) sources.directories.emplace_back(dir);
  } else {
    sources.directories = toStrings(device::kTrustStoreDirectories);
  }
  return sources;
}

Result<CertPool> loadTrustStore(const TrustStoreSources& sources) {
  CertPool pool;
  std::optional<Failure> firstFailure;
  auto remember = [&](const Failure& f) {
    if (!firstFailure && f.err != ENOENT) firstFailure = f;
  };

  for (const std::string& path : sources.files) {
    Result<const CertFile*> file = certFile(path);
    if (file) {
      addCertificates(pool, (*file)->pool);
      break;
    }
    remember(file.error());
  }

  for (const std::string& dir : sources.directories) {
    auto names = listDirectory(dir);
    if (!names) {
      remember(names.error());
      continue;
    }
    for (const std::string& name : *names) {
      std::string path = dir + "/" + name;
      if (isSameDirSymlink(path)) continue;
      if (Result<const CertFile*> file = certFile(path)) addCertificates(pool, (*file)->pool);
    }
  }

  if (pool.der.empty() && firstFailure) return failure(*firstFailure);
  return pool;
}

const Result<CertPool>& systemTrustStore() {
  static const Result<CertPool> store =
      loadTrustStore(trustStoreSources(environmentVariable(device::kCertFileVariable),
                                       environmentVariable(device::kCertDirVariable)));
  return store;
}
