// What the report knows of the device and of the resolvers it probes: paths,
// addresses, names and time limits. Every room takes them from here.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// Processes
inline constexpr std::string_view kProcRoot = "/proc";
inline constexpr std::string_view kCoreProcess = "xray";    // the proxy core
inline constexpr std::string_view kDaemonProcess = "lumod";  // the product's daemon

// The core's executable, in the order tried.
inline const std::vector<std::string> kCoreExecutables = {
    "/online/lumo/bin/xray", "/usr/local/bin/xray", "/usr/bin/xray"};

// The core's generated configuration, in the order tried.
inline const std::vector<std::string> kCoreConfigs = {"/tmp/lumo/xray.json", "/var/run/lumo/xray.json"};

// Certificate variables of an environment, in the order shown.
inline constexpr std::string_view kCertFileVariable = "SSL_CERT_FILE";
inline constexpr std::string_view kCertDirVariable = "SSL_CERT_DIR";

// The certificate bundles the core may be given, after SSL_CERT_FILE.
inline const std::vector<std::string> kBundles = {
    "/online/lumo/etc/ca-certificates.crt", "/usr/local/etc/ca-certificates.crt"};

// Certificate files and directories looked for on the device, in order.
inline const std::vector<std::string> kRootCandidates = {
    "/online/lumo/etc/ca-certificates.crt",
    "/usr/local/etc/ca-certificates.crt",
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/ssl/cert.pem",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/system/etc/security/cacerts",
};

// The system trust store: the first readable of these files, then every file
// of these directories (each replaced by SSL_CERT_FILE / SSL_CERT_DIR).
inline const std::vector<std::string> kTrustStoreFiles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
inline const std::vector<std::string> kTrustStoreDirectories = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

// The kernel's socket tables, shown when the listing program is missing.
inline const std::vector<std::string> kSocketTables = {"/proc/net/tcp", "/proc/net/udp"};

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
