#include "probes/go_profile.hpp"

#include <charconv>

namespace {

// What each release's crypto/tls does by default (Go 1.20 is Go 1.19 here).
// 1.22 dropped the RSA key exchange, 1.23 3DES; 1.23 added a hybrid
// post-quantum key share (X25519Kyber768Draft00, which 1.24 replaced by
// X25519MLKEM768), a new extension order and a 256 KiB limit for the
// Certificate message (every other message, and before 1.23 all, 64 KiB).
// crypto/x509 refuses a negative serial number from 1.23, crypto/rsa keys
// under 1024 bits from 1.24.
struct Release {
  int release;
  bool rsaKeyExchange, tripleDes, extendedMasterSecret, hybridKeyShare, extensionsAsGo123;
  std::uint32_t certificateMessageLimit;
  bool negativeSerials, rsaUnder1024;
};
constexpr Release kReleases[] = {
    {19, true, true, false, false, false, 65536, true, true},
    {21, true, true, true, false, false, 65536, true, true},
    {22, false, true, true, false, false, 65536, true, true},
    {23, false, false, true, true, true, 262144, false, true},
    {24, false, false, true, true, true, 262144, false, false},
};

// A GODEBUG setting that changes the client, for the releases that know it.
struct Setting {
  std::string_view name;
  int from, to;  // first and last release that reads it
  void (*apply)(GoProfile&, std::string_view value);
};
constexpr Setting kSettings[] = {
    {"tlsrsakex", 22, 99, [](GoProfile& p, std::string_view v) { p.rsaKeyExchange = v == "1"; }},
    {"tls3des", 23, 99, [](GoProfile& p, std::string_view v) { p.tripleDes = v == "1"; }},
    {"tlskyber", 23, 23, [](GoProfile& p, std::string_view v) { p.hybridKeyShare = v != "0"; }},
    {"tlsmlkem", 24, 99, [](GoProfile& p, std::string_view v) { p.hybridKeyShare = v != "0"; }},
    {"http2client", 0, 99, [](GoProfile& p, std::string_view v) { p.http2 = v != "0"; }},
    {"x509negativeserial", 23, 99, [](GoProfile& p, std::string_view v) { p.negativeSerials = v == "1"; }},
    {"rsa1024min", 24, 99, [](GoProfile& p, std::string_view v) { p.rsaUnder1024 = v == "0"; }},
};

// The N of a version "go1.N..."; the newest release for anything else.
int releaseOf(std::string_view version) {
  constexpr int kNewest = 24;
  if (!version.starts_with("go1.")) return kNewest;
  version.remove_prefix(4);
  int minor = 0;
  const auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), minor);
  if (ec != std::errc() || end == version.data()) return kNewest;
  return minor;
}

// Go's rule: AES-GCM first where its assembly runs, on amd64 with AES-NI and
// PCLMULQDQ (from 1.24 also SSE4.1 and SSSE3) and on arm64 with AES and PMULL;
// never on 32-bit ARM or 386.
bool aesGcmHardware(int release, std::string_view goarch, const CpuFeatures& cpu) {
  if (goarch == "amd64") return cpu.aes && cpu.carrylessMultiply && (release < 24 || cpu.sse41Ssse3);
  if (goarch == "arm64") return cpu.aes && cpu.carrylessMultiply;
  return false;
}

}  // namespace

GoProfile goProfile(std::string_view goVersion, std::string_view defaultGodebug, std::string_view goarch,
                    const CpuFeatures& cpu) {
  const int minor = releaseOf(goVersion);
  const Release* row = &kReleases[0];
  for (const Release& r : kReleases)
    if (r.release <= minor) row = &r;
  GoProfile p;
  p.release = row->release;
  p.rsaKeyExchange = row->rsaKeyExchange;
  p.tripleDes = row->tripleDes;
  p.extendedMasterSecret = row->extendedMasterSecret;
  p.hybridKeyShare = row->hybridKeyShare;
  p.extensionsAsGo123 = row->extensionsAsGo123;
  p.certificateMessageLimit = row->certificateMessageLimit;
  p.negativeSerials = row->negativeSerials;
  p.rsaUnder1024 = row->rsaUnder1024;
  p.aesGcmHardware = aesGcmHardware(p.release, goarch, cpu);
  // "name=value" pairs separated by commas; a later one wins.
  while (!defaultGodebug.empty()) {
    const std::size_t comma = defaultGodebug.find(',');
    const std::string_view pair = defaultGodebug.substr(0, comma);
    defaultGodebug.remove_prefix(comma == std::string_view::npos ? defaultGodebug.size() : comma + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    for (const Setting& s : kSettings)
      if (s.name == pair.substr(0, eq) && p.release >= s.from && p.release <= s.to) s.apply(p, pair.substr(eq + 1));
  }
  return p;
}
