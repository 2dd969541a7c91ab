// The system trust store: SSL_CERT_FILE or the first readable of the usual
// bundle files, then every file of SSL_CERT_DIR or of the usual directories.
#include "inspect/trust_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A failed file-system call: its text and whether the path does not exist.
struct FsFailure {
  std::string text;
  bool notExist;
};

FsFailure fsFailure(const std::string& op, const std::string& path, int err) {
  return {op + " " + path + ": " + errnoText(err), err == ENOENT};
}

std::expected<std::string, FsFailure> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fsFailure("open", path, errno));
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(fsFailure("read", path, err));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// The names in dir, sorted, without "." and "..".
std::expected<std::vector<std::string>, FsFailure> listNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(fsFailure("open", dir, errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(d);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return std::unexpected(fsFailure("readdirent", dir, err));
  std::sort(names.begin(), names.end());
  return names;
}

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
  auto remember = [&](const FsFailure& f) {
    if (!firstFailure && !f.notExist) firstFailure = f.text;
  };

  for (const std::string& file : sources.files) {
    auto content = readWhole(file);
    if (content) {
      appendPem(pool, *content);
      break;
    }
    remember(content.error());
  }

  for (const std::string& dir : sources.directories) {
    auto names = listNames(dir);
    if (!names) {
      remember(names.error());
      continue;
    }
    for (const std::string& name : *names) {
      std::string path = dir + "/" + name;
      if (isSameDirSymlink(path)) continue;
      if (auto content = readWhole(path)) appendPem(pool, *content);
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
