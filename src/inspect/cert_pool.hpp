// Certificate pool and PEM bundle parsing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A set of X.509 certificates without duplicates, kept as their DER bytes in
// the order they were first added.
struct CertPool {
  std::vector<std::string> der;
};

// Adds a DER certificate unless the same bytes are already in the pool.
void addCertificate(CertPool& pool, std::string der);

// Parses text as a PEM bundle: every "CERTIFICATE" block without header lines
// whose content decodes as an X.509 certificate is added to pool. True when at
// least one block decoded (even if it was already in the pool).
bool appendPem(CertPool& pool, std::string_view text);
