#include "probes/encrypted.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "probes/bundle_pool.hpp"
#include "probes/doh_probe.hpp"
#include "probes/endpoints.hpp"
#include "probes/tls_handshake.hpp"
#include "probes/tls_roots.hpp"
#include "report/output.hpp"

namespace {

constexpr std::chrono::milliseconds kDotLimit{10000};

}  // namespace

void encrypted() {
  const std::optional<CertPool> bundle = bundlePool();
  printLine(bundle ? "  (paket yüklendi — aşağısı çekirdeğin gördüğü hâli)"
                   : "  (paket bulunamadı — aşağısı köksüz deneme)");
  const CertPool* pool = bundle ? &*bundle : nullptr;

  auto probe = [pool](std::string_view label, const std::string& baseUrl) { dohProbe(label, baseUrl, pool); };
  probe("adresle (bootstrap yok)", "https://1.1.1.1/dns-query");
  probe("adıyla", "https://" + std::string(kResolverHost) + "/dns-query");

  const TlsEndpoint dot{"1.1.1.1", "853", std::string(kResolverHost)};
  Result<const CertPool*> roots = trustedRoots(pool);
  Result<std::string> verified = roots ? tlsHandshake(dot, *roots, kDotLimit) : failure(roots.error());
  if (verified) {
    printLine("  DoT 1.1.1.1:853              el sıkışma tamam (" + *verified + ")");
    return;
  }
  printLine("  DoT 1.1.1.1:853              HATA " + verified.error());
  Result<std::string> unverified = tlsHandshake(dot, nullptr, kDotLimit);
  if (unverified) {
    printLine("  DoT (doğrulamasız)           el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar");
  } else {
    printLine("  DoT (doğrulamasız)           HATA " + unverified.error() + " — bağlantının kendisi kurulamıyor");
  }
}
