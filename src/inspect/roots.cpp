/*
 * Reports where root certificates may come from, in four blocks printed in a fixed order: this
 * program's environment, the inspected processes, the candidate paths and the system store. Each
 * block has a function that returns its text, and roots gathers their inputs and prints the
 * results. A missing process, file or store becomes a line of the report and doesn't stop the
 * blocks after it.
 */
#include "inspect/roots.hpp"

#include <sys/stat.h>

#include "base/device.hpp"
#include "base/environment.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "inspect/cert_file.hpp"
#include "inspect/trust_store.hpp"
#include "report/output.hpp"

namespace {

// The order matters: shellCertLines pairs index 0 with the file value and index 1 with the
// directory value, and roots looks them up by the same indexes.
constexpr std::string_view kCertVariables[] = {device::kCertFileVariable, device::kCertDirVariable};
constexpr std::string_view kInspectedProcesses[] = {device::kCoreProcess, device::kDaemonProcess};

}  // namespace

std::string shellCertLines(const std::optional<std::string>& certFile, const std::optional<std::string>& certDir) {
  std::string out;
  const std::optional<std::string>* values[] = {&certFile, &certDir};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<std::string>& v = *values[i];
    if (v && !v->empty()) out += "  " + std::string(kCertVariables[i]) + " (bu kabukta) = " + *v + "\n";
  }
  return out;
}

std::string processCertLines(std::string_view name, const std::optional<ProcessEnv>& process) {
  std::string who = "  çalışan " + std::string(name);
  if (!process) return who + ": bulunamadı\n";
  who += " (pid " + process->pid + "): ";
  std::string out;
  // Going through the array rather than the map puts the file variable first; the map's own order
  // would put SSL_CERT_DIR before SSL_CERT_FILE.
  for (std::string_view var : kCertVariables) {
    auto it = process->env.find(std::string(var));
    if (it != process->env.end() && !it->second.empty()) out += who + std::string(var) + "=" + it->second + "\n";
  }
  // Still empty here means that both variables are unset or set to nothing.
  if (out.empty()) {
    out = who + "SSL_CERT_* YOK\n";
    if (name == device::kDaemonProcess)
      out += "    (beklenen: daemon kendi ortamını başlangıçta ayarlıyor, /proc bunu göstermez — "
             "günlükteki \"trusted roots:\" satırına bak)\n";
  }
  return out;
}

std::string candidateLines(const std::vector<std::string>& candidates) {
  std::string out;
  bool any = false;
  for (const std::string& path : candidates) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as a directory and a dangling
    // link as absent.
    if (::stat(path.c_str(), &st) != 0) continue;
    // Set before any reading, so a path that exists but can't be read still keeps the "hiçbiri
    // yok" line away.
    any = true;
    if (S_ISDIR(st.st_mode)) {
      Result<std::vector<std::string>> names = listDirectory(path);
      // A directory that can't be listed is shown with 0 entries.
      std::size_t count = names ? names->size() : 0;
      out += "  VAR  " + path + " (dizin, " + std::to_string(count) + " dosya)\n";
      continue;
    }
    Result<const CertFile*> file = certFile(path);
    if (!file) {
      out += "  VAR  " + path + " ama okunamadı: " + file.error().text + "\n";
      continue;
    }
    out += "  VAR  " + path + " (" + std::to_string((*file)->size) + " bayt, PEM ayrıştı: " +
           ((*file)->parsed ? "true" : "false") + ")\n";
  }
  if (!any) out += "  hiçbiri yok — çekirdeğin hiç kök sertifikası yok demektir\n";
  return out;
}

std::string storeLine(const Result<CertPool>& store) {
  if (!store) return "  sistem havuzu: HATA " + store.error().text + "\n";
  return "  sistem havuzu: " + std::to_string(store->der.size()) + " konu\n";
}

void roots() {
  print(shellCertLines(environmentVariable(kCertVariables[0]), environmentVariable(kCertVariables[1])));
  for (std::string_view name : kInspectedProcesses) print(processCertLines(name, processEnv(name)));
  print(candidateLines(toStrings(device::kRootCandidates)));
  print(storeLine(systemTrustStore()));
}
