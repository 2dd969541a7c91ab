// The core's TLS client: what the Go release that built the core offers and
// accepts. One table of releases, and the GODEBUG settings that change them.
#pragma once

#include <cstdint>
#include <string_view>

#include "inspect/cpu_features.hpp"

struct GoProfile {
  int release = 24;                  // Go 1.N whose client this is: 19 (1.20 and older), 21, 22, 23, 24 (and newer)
  bool rsaKeyExchange = false;       // the TLS_RSA_* suites
  bool tripleDes = false;            // the 3DES suites
  bool extendedMasterSecret = true;  // offered, and so a server that demands it is served
  bool hybridKeyShare = true;        // X25519MLKEM768 first, its key share beside X25519's
  bool http2 = true;                 // the default HTTP transport offers h2 (ALPN h2, http/1.1)
  bool aesGcmHardware = true;        // AES-GCM before ChaCha20-Poly1305, in TLS 1.2 and 1.3
  bool extensionsAsGo123 = true;     // extensions in Go 1.23's order, else in Go 1.19's
  std::uint32_t certificateMessageLimit = 262144;  // bytes of the largest Certificate message taken
  bool negativeSerials = false;      // a certificate whose serial number is below zero is parsed
  bool rsaUnder1024 = false;         // RSA keys under 1024 bits are taken
};

// The profile of the Go release named by goVersion (as the build information
// records it: "go1.22.5"; "devel ...", an unreadable or an empty version: the
// newest) with those settings of defaultGodebug ("tls3des=1,tlsmlkem=0", the
// build setting DefaultGODEBUG) that release knows, for a core built for
// goarch on a processor with cpu (Go's rule for AES-GCM in hardware).
GoProfile goProfile(std::string_view goVersion, std::string_view defaultGodebug,
                    std::string_view goarch = ownGoarch(), const CpuFeatures& cpu = cpuFeatures());
