#include "probes/bundle_pool.hpp"

#include "base/device.hpp"
#include "base/environment.hpp"
#include "base/files.hpp"

std::vector<std::string> bundleCandidates(const std::optional<std::string>& certFile) {
  std::vector<std::string> candidates;
  if (certFile && !certFile->empty()) candidates.push_back(*certFile);
  candidates.insert(candidates.end(), device::kBundles.begin(), device::kBundles.end());
  return candidates;
}

std::optional<CertPool> bundlePoolFrom(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    Result<std::string> content = readFile(path, {.maxSize = device::kMaxCertificateFile});
    if (!content) continue;
    CertPool pool;
    if (appendPem(pool, *content)) return pool;
  }
  return std::nullopt;
}

std::optional<CertPool> bundlePool() {
  return bundlePoolFrom(bundleCandidates(environmentVariable(device::kCertFileVariable)));
}
