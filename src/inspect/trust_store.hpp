// The system trust store: the certificate pool a TLS client on the device uses
// by default, loaded once and kept for the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect/cert_pool.hpp"
#include "base/failure.hpp"

// Where the store is loaded from: the files tried in order (only the first
// readable one is parsed) and the directories whose files are all parsed.
struct TrustStoreSources {
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

// The sources for the given SSL_CERT_FILE and SSL_CERT_DIR values (unset or
// empty: the built-in file and directory lists).
TrustStoreSources trustStoreSources(const std::optional<std::string>& certFile,
                                    const std::optional<std::string>& certDir);

// Loads a pool from sources. A failure only when nothing was loaded and a
// candidate that exists could not be read (the first such failure).
Result<CertPool> loadTrustStore(const TrustStoreSources& sources);

// True when path is a symbolic link whose target contains no "/" (another name
// in the same directory); such directory entries are not read.
bool isSameDirSymlink(const std::string& path);

// The store for this program's environment, loaded on first use and kept.
const Result<CertPool>& systemTrustStore();
