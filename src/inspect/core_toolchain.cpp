/*
 * Walks a list of candidate executables, takes the first whose Go version can be read, and reports
 * that version followed by the cipher lines that expectedCipherLines picks for it.
 */
#include "inspect/core_toolchain.hpp"

#include "base/device.hpp"
#include "base/strings.hpp"
#include "inspect/go_buildinfo.hpp"
#include "report/output.hpp"
#include "report/quote.hpp"

std::string expectedCipherLines(std::string_view goVersion) {
  std::string_view prefix = goVersion.substr(0, 6);
  // Only six characters are compared, so go1.23rc1 and go1.24.7 match, while shorter text or text
  // with something in front takes the AES branch.
  if (goVersion.size() >= 6 && (prefix == "go1.24" || prefix == "go1.23"))
    return "  beklenen şifre: ChaCha20-Poly1305 (bu işlemcide hızlı olan)\n";
  return "  beklenen şifre: AES-128-GCM — bu işlemcide ChaCha20'nin\n"
         "  üçte biri hızında. Çekirdeği Go 1.24 ile derlemek bunu değiştirir.\n";
}

std::string toolchainReport(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    Result<std::string> version = readGoVersion(path);
    if (!version) continue;
    // The version is the file's text: nothing in it steers the terminal.
    return "  " + path + "\n  derleyen: " + escapeUnprintable(*version) + "\n" + expectedCipherLines(*version);
  }
  return "  çekirdek bulunamadı\n";
}

void coreToolchain() { print(toolchainReport(toStrings(device::kCoreExecutables))); }
