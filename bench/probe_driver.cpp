// lumo-bench-probe: runs one resolver probe once, as the report runs it, so
// that a benchmark can time a probe beside a standard tool doing the same.
//   lumo-bench-probe dns ADDRESS   plain DNS query (127.0.0.1:15353, 1.1.1.1:53, ...)
//   lumo-bench-probe dot           verified TLS handshake with 1.1.1.1:853
//   lumo-bench-probe doh           DoH JSON query to https://1.1.1.1/dns-query
// Prints one line: the probe's own wall and processor time in microseconds
// (from just before to just after the probe, bundle loading included, all
// threads), then its outcome; exits 0 when the probe succeeded.
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/device.hpp"
#include "probes/ask.hpp"
#include "probes/bundle_pool.hpp"
#include "probes/core_profile.hpp"
#include "probes/doh_probe.hpp"
#include "probes/tls_handshake.hpp"
#include "probes/tls_roots.hpp"

namespace {

// Processor time of the whole process so far, user plus system, in microseconds.
long long cpuMicros() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000LL + use.ru_utime.tv_usec + use.ru_stime.tv_usec;
}

// The probe named by the arguments: its outcome text, or its failure.
Result<std::string> runProbe(std::string_view kind, std::string_view address) {
  if (kind == "dns") {
    Result<AskReply> reply = ask(address, device::kProbeName);
    if (!reply) return failure(reply.error());
    return std::to_string(reply->answers) + " answers, " + std::to_string(reply->millis) + " ms";
  }
  const std::optional<CertPool> bundle = bundlePool();
  const CertPool* pool = bundle ? &*bundle : nullptr;
  if (kind == "doh") {
    Result<std::string> status =
        dohStatus("https://" + std::string(device::kResolverAddress) + std::string(device::kDohPath), pool, coreProfile());
    if (status && !status->starts_with("200")) return failure(*status);
    return status;
  }
  Result<const CertPool*> roots = trustedRoots(pool);
  if (!roots) return failure(roots.error());
  return tlsHandshake({std::string(device::kResolverAddress), std::string(device::kDotPort), std::string(device::kResolverHost)},
                      *roots, device::kDotLimit, coreProfile())
      .suite;
}

}  // namespace

int main(int argc, char** argv) {
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  const std::string_view kind = argc > 1 ? argv[1] : "";
  const std::string_view address = argc > 2 ? argv[2] : "";
  if (!(kind == "dns" && !address.empty()) && kind != "dot" && kind != "doh") {
    std::fprintf(stderr, "usage: lumo-bench-probe dns ADDRESS | dot | doh\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const long long cpu0 = cpuMicros();
  const Result<std::string> outcome = runProbe(kind, address);
  const long long cpu = cpuMicros() - cpu0;
  const long long wall =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld\t%lld\t%s\n", wall, cpu, outcome ? outcome->c_str() : ("FAILED " + outcome.error().text).c_str());
  return outcome ? 0 : 1;
}
