// OpenSSL's TLS part for this run, started before anything else asks for it.
#pragma once

#include "base/failure.hpp"

// Starts OpenSSL with its TLS part on the first call: no configuration file
// (a static OpenSSL would read the device's openssl.cnf, and libcurl's own
// start asks for it), no clean-up at exit. A start that failed stays failed
// for the run, as OpenSSL does not run its start again: a lack of memory when
// an allocation failed on the way.
Result<void> startTls();
