// What the report knows of the device and of the resolvers it probes: paths,
// addresses, names and time limits. Every room takes them from here. All are
// constants without start-up code (lists of paths are arrays of views; turn
// one into strings with toStrings where an interface wants them).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace device {

// Processes
inline constexpr std::string_view kProcRoot = "/proc";
inline constexpr std::string_view kCoreProcess = "xray";    // the proxy core
inline constexpr std::string_view kDaemonProcess = "lumod";  // the product's daemon

// The core's executable, in the order tried.
inline constexpr std::array<std::string_view, 3> kCoreExecutables = {
    "/online/lumo/bin/xray", "/usr/local/bin/xray", "/usr/bin/xray"};

// The core's generated configuration, in the order tried.
inline constexpr std::array<std::string_view, 2> kCoreConfigs = {"/tmp/lumo/xray.json", "/var/run/lumo/xray.json"};

// Certificate variables of an environment, in the order shown.
inline constexpr std::string_view kCertFileVariable = "SSL_CERT_FILE";
inline constexpr std::string_view kCertDirVariable = "SSL_CERT_DIR";

// The certificate bundles the core may be given, after SSL_CERT_FILE.
inline constexpr std::array<std::string_view, 2> kBundles = {
    "/online/lumo/etc/ca-certificates.crt", "/usr/local/etc/ca-certificates.crt"};

// A certificate file larger than this is not read.
inline constexpr std::uint64_t kMaxCertificateFile = 16 << 20;

// Certificate files and directories looked for on the device, in order.
inline constexpr std::array<std::string_view, 6> kRootCandidates = {
    "/online/lumo/etc/ca-certificates.crt",
    "/usr/local/etc/ca-certificates.crt",
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/ssl/cert.pem",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/system/etc/security/cacerts",
};

// The system trust store: the first readable of these files, then every file
// of these directories (each replaced by SSL_CERT_FILE / SSL_CERT_DIR).
inline constexpr std::array<std::string_view, 6> kTrustStoreFiles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
inline constexpr std::array<std::string_view, 2> kTrustStoreDirectories = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

// The kernel's socket tables, shown when the listing program is missing.
inline constexpr std::array<std::string_view, 2> kSocketTables = {"/proc/net/tcp", "/proc/net/udp"};

// The encrypted resolver: its address, the host name under which it serves
// DoH and DoT and which its certificate covers, and its DoT port.
inline constexpr std::string_view kResolverAddress = "1.1.1.1";
inline constexpr std::string_view kResolverHost = "one.one.one.one";
inline constexpr std::string_view kDotPort = "853";
inline constexpr std::string_view kDohPath = "/dns-query";

// The name both resolver probes ask for: a reserved example domain that always resolves.
inline constexpr std::string_view kProbeName = "example.com";

// Plain DNS on port 53: the core's own listener, two public resolvers, and a
// documentation address (192.0.2.0/24) where nothing answers.
inline constexpr std::string_view kCoreDns = "127.0.0.1:15353";
inline constexpr std::string_view kCloudflareDns = "1.1.1.1:53";
inline constexpr std::string_view kGoogleDns = "8.8.8.8:53";
inline constexpr std::string_view kNowhereDns = "192.0.2.53:53";

// Time limits
inline constexpr std::chrono::milliseconds kDohLimit{12000};           // one DoH exchange, redirects included
inline constexpr std::chrono::milliseconds kDohHandshakeLimit{10000};  // each of its TLS handshakes, without a bundle
inline constexpr int kDohMaxRedirects = 10;                            // one more is a failure
inline constexpr std::chrono::milliseconds kDotLimit{10000};           // TCP connect and TLS handshake
inline constexpr std::chrono::seconds kDnsOpenLimit{5};                // opening a plain-DNS socket
inline constexpr std::chrono::seconds kDnsIoLimit{5};                  // sending and receiving on it

}  // namespace device
