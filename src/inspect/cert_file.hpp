// Certificate files, read and parsed once per run: the same file met again,
// under its own name or another (a link, a bundle inside a certificate
// directory), is not read again while it is unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "inspect/cert_pool.hpp"

struct CertFile {
  std::uint64_t size = 0;  // bytes read
  bool parsed = false;     // at least one certificate block decoded
  CertPool pool;           // the certificates it holds
};

// The certificate file at path: a regular file of at most 16 MiB, parsed as
// a PEM bundle. Kept for the rest of the run; a lack of memory on the way is
// std::bad_alloc, and nothing of the file is kept.
Result<const CertFile*> certFile(const std::string& path);
