// The certificate bundle the core is given: the first candidate file that
// holds at least one certificate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect/cert_pool.hpp"

// The bundle candidates in the order they are tried: certFile (the value of
// SSL_CERT_FILE) unless absent or empty, then the device's bundle paths.
std::vector<std::string> bundleCandidates(const std::optional<std::string>& certFile);

// The pool parsed from the first candidate that can be read and yields at
// least one certificate; nothing when no candidate does.
std::optional<CertPool> bundlePoolFrom(const std::vector<std::string>& candidates);

// bundlePoolFrom the candidates for this program's SSL_CERT_FILE. Prints nothing.
std::optional<CertPool> bundlePool();
