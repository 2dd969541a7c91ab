#include "probes/encrypted.hpp"

#include <optional>
#include <string>

#include "base/device.hpp"
#include "probes/bundle_pool.hpp"
#include "probes/doh_probe.hpp"
#include "probes/tls_handshake.hpp"
#include "probes/tls_roots.hpp"
#include "report/output.hpp"

void encrypted() {
  const std::optional<CertPool> bundle = bundlePool();
  printLine(bundle ? "  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)"
                   : "  (paket bulunamadı — aşağısı köksüz deneme)");
  const CertPool* pool = bundle ? &*bundle : nullptr;

  auto probe = [pool](std::string_view label, const std::string& baseUrl) { dohProbe(label, baseUrl, pool); };
  const std::string address(device::kResolverAddress), host(device::kResolverHost);
  probe("adresle (bootstrap yok)", "https://" + address + std::string(device::kDohPath));
  probe("adıyla", "https://" + host + std::string(device::kDohPath));

  const TlsEndpoint dot{address, std::string(device::kDotPort), host};
  const std::string dotLabel = padRight("DoT " + address + ":" + dot.port, 28);
  Result<const CertPool*> roots = trustedRoots(pool);
  Result<std::string> verified = roots ? tlsHandshake(dot, *roots, device::kDotLimit) : failure(roots.error());
  if (verified) {
    printLine("  " + dotLabel + " el sıkışma tamam (" + *verified + ")");
    return;
  }
  printLine("  " + dotLabel + " HATA " + verified.error().text);
  Result<std::string> unverified = tlsHandshake(dot, nullptr, device::kDotLimit);
  if (unverified) {
    printLine("  DoT (doğrulamasız)           el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar");
  } else {
    printLine("  DoT (doğrulamasız)           HATA " + unverified.error().text + " — bağlantının kendisi kurulamıyor");
  }
}
