/*
 * Prints whether one resolver can be reached over DoH, by address and then by host name, and over
 * DoT. The certificate pool and client profile are worked out once and handed to all three probes,
 * so these differ only in endpoint and protocol. A failed DoT handshake is tried again without
 * verification, and the two outcomes together tell a dead connection from missing roots or a wrong
 * clock.
 */
#include "probes/encrypted.hpp"

#include <optional>
#include <string>

#include "base/device.hpp"
#include "base/utc_time.hpp"
#include "probes/bundle_pool.hpp"
#include "probes/core_profile.hpp"
#include "probes/doh_probe.hpp"
#include "probes/tls_handshake.hpp"
#include "probes/tls_roots.hpp"
#include "report/output.hpp"

void encrypted() {
  const std::optional<CertPool> bundle = bundlePool();
  printLine(bundle ? "  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)"
                   : "  (paket bulunamadı — aşağısı köksüz deneme)");
  // Points into bundle, which has to stay alive until the last probe returns.
  const CertPool* pool = bundle ? &*bundle : nullptr;
  // Every TLS client below is the core's (its Go release), read from the
  // core's own executable.
  const GoProfile profile = coreProfile();

  auto probe = [&](std::string_view label, const std::string& baseUrl) { dohProbe(label, baseUrl, pool, profile); };
  const std::string address(device::kResolverAddress), host(device::kResolverHost);
  probe("adresle (bootstrap yok)", "https://" + address + std::string(device::kDohPath));
  probe("adıyla", "https://" + host + std::string(device::kDohPath));

  dotProbe({address, std::string(device::kDotPort), host}, pool, profile);
}

void dotProbe(const TlsEndpoint& dot, const CertPool* pool, const GoProfile& profile) {
  const std::string dotLabel = padRight("DoT " + dot.address + ":" + dot.port, 28);
  Result<const CertPool*> roots = trustedRoots(pool);
  // A failure to get the roots is wrapped as a failed handshake, so it takes the same error path
  // below.
  const Handshake verified =
      roots ? tlsHandshake(dot, *roots, device::kDotLimit, profile) : Handshake{failure(roots.error())};
  if (verified.suite) {
    printLine("  " + dotLabel + " el sıkışma tamam (" + *verified.suite + ")");
    return;
  }
  printLine("  " + dotLabel + " HATA " + verified.suite.error().text);
  // Without memory nothing was learnt of the roots: the unverified attempt
  // could only tell what the verified one did not.
  if (isMemoryFailure(verified.suite.error())) return;
  // Null roots mean no verification here, unlike a null pool, which stands for the system trust
  // store.
  const Handshake unverified = tlsHandshake(dot, nullptr, device::kDotLimit, profile);
  std::string deviceTime;
  if (verified.clockOnly) {
    // A failed clock read puts its error text where the time would stand, so the line is still
    // printed.
    Result<std::int64_t> seconds = realTimeSeconds();
    Result<std::string> now = seconds ? utcMinuteText(*seconds) : failure(seconds.error());
    deviceTime = now ? *now : now.error().text;
  }
  printLine(unverifiedDotLine(unverified.suite, verified.clockOnly, deviceTime));
}

std::string unverifiedDotLine(const Result<std::string>& unverified, bool clockOnly, std::string_view deviceTime) {
  const std::string label = "  DoT (doğrulamasız)           ";
  // Tested first, because the next line would blame the connection for a lack of memory.
  if (!unverified && isMemoryFailure(unverified.error())) return label + "HATA " + unverified.error().text;
  if (!unverified) return label + "HATA " + unverified.error().text + " — bağlantının kendisi kurulamıyor";
  if (clockOnly)
    return label + "el sıkışma tamam — yani bağlantı iyi, sertifika cihazın saatine göre geçersiz (saat " +
           std::string(deviceTime) + ")";
  return label + "el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar";
}
