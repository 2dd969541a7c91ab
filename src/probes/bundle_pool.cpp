#include "probes/bundle_pool.hpp"

#include <cstdlib>

#include "report/files.hpp"

std::vector<std::string> bundleCandidates(const std::optional<std::string>& certFile) {
  std::vector<std::string> candidates;
  if (certFile && !certFile->empty()) candidates.push_back(*certFile);
  candidates.push_back("/online/lumo/etc/ca-certificates.crt");
  candidates.push_back("/usr/local/etc/ca-certificates.crt");
  return candidates;
}

std::optional<CertPool> bundlePoolFrom(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    Result<std::string> content = readFile(path);
    if (!content) continue;
    CertPool pool;
    if (appendPem(pool, *content)) return pool;
  }
  return std::nullopt;
}

std::optional<CertPool> bundlePool() {
  const char* certFile = std::getenv("SSL_CERT_FILE");
  return bundlePoolFrom(bundleCandidates(certFile ? std::optional<std::string>(certFile) : std::nullopt));
}
