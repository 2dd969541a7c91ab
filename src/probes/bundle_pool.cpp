#include "probes/bundle_pool.hpp"

#include "base/device.hpp"
#include "base/environment.hpp"
#include "inspect/cert_file.hpp"

std::vector<std::string> bundleCandidates(const std::optional<std::string>& certFile) {
  std::vector<std::string> candidates;
  if (certFile && !certFile->empty()) candidates.push_back(*certFile);
  candidates.insert(candidates.end(), device::kBundles.begin(), device::kBundles.end());
  return candidates;
}

std::optional<CertPool> bundlePoolFrom(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    Result<const CertFile*> file = certFile(path);
    if (file && (*file)->parsed) return (*file)->pool;
  }
  return std::nullopt;
}

std::optional<CertPool> bundlePool() {
  return bundlePoolFrom(bundleCandidates(environmentVariable(device::kCertFileVariable)));
}
